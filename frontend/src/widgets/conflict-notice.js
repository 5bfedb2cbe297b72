// What the page shows when the other desk changed or deleted a record first: the save or delete
// was refused and nothing was written. The user's dialog stays as it was typed until they
// choose to open the record as it is now (or, when it is gone, to close and refresh the list).
import { html, setHtml } from '../core/html.js';
import { closeModals, modalContainer, showToast } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';

const CHANGED = 'این رکورد را میز دیگری در این فاصله تغییر داده است؛ چیزی ذخیره نشد.';
const GONE = 'این رکورد را میز دیگری در این فاصله حذف کرده است؛ چیزی ذخیره نشد.';
const KEPT = 'آنچه نوشته‌اید در همین پنجره مانده است.';

// The refused result's record as it is now, or null when it is gone.
const currentRecord = (result) => (result.record && typeof result.record === 'object' ? result.record : null);

// In an open invoice or receipt dialog: a notice above its fields; the save button stays off,
// since saving the same stale copy again would only be refused again.
export function showSaveConflict(result, reopen) {
  const body = modalContainer()?.querySelector('.modal-b');
  if (!body) return;
  const record = currentRecord(result);
  body.querySelector('#conflict')?.remove();
  const note = document.createElement('div');
  note.id = 'conflict';
  note.className = 'conflict';
  note.setAttribute('role', 'alert');
  setHtml(note, html`<p>${result.message || (record ? CHANGED : GONE)}</p><p>${KEPT}</p>
<div class="row">${record ? html`<button class="btn btn-p btn-s" id="conflict-open" type="button">باز کردن نسخهٔ کنونی</button>` : html`<button class="btn btn-g btn-s" id="conflict-close" type="button">بستن و تازه‌سازی فهرست</button>`}</div>`);
  body.prepend(note);
  note.scrollIntoView?.({ block: 'nearest' });
  const save = document.getElementById('save');
  if (save) save.disabled = true;
  note.querySelector('#conflict-open')?.addEventListener('click', () => {
    reloadPage();
    reopen(record);
  });
  note.querySelector('#conflict-close')?.addEventListener('click', () => {
    closeModals();
    reloadPage();
  });
}

// In the delete confirmation: a record that changed is not deleted, and can be opened as it is
// now; one already gone needs nothing more than a fresh list.
export function showDeleteConflict(result, reopen) {
  const record = currentRecord(result);
  if (!record) {
    showToast(result.message || GONE, 'info');
    closeModals();
    reloadPage();
    return;
  }
  const modal = modalContainer()?.querySelector('.modal');
  if (!modal) return;
  setHtml(modal, html`<div class="modal-h"><span>حذف انجام نشد</span></div>
<div class="modal-b"><p role="alert">${result.message || CHANGED}</p></div>
<div class="modal-f"><button class="btn btn-p" id="conflict-open" type="button">باز کردن نسخهٔ کنونی</button><button class="btn btn-g" id="no" type="button">انصراف</button></div>`);
  modal.querySelector('#no').onclick = () => {
    closeModals();
    reloadPage();
  };
  modal.querySelector('#conflict-open').onclick = () => {
    reloadPage();
    reopen(record);
  };
}
