// What the page shows when the other desk changed or deleted a record first: the save or delete
// was refused and nothing was written. The user's dialog stays as it was typed, and beside it
// the other desk's version: who changed it and when, and each field that differs, typed and
// theirs. The user keeps theirs (saved over the version now stored), takes the other desk's,
// or merges field by field into the dialog and saves that (or, when the record is gone, closes
// and refreshes the list).
import { html, isolated, setHtml } from '../core/html.js';
import { isolatedText } from '../core/bidi.js';
import { closeModals, modalContainer, showToast } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';
import { jalaliTimeText } from '../core/jalali.js';
import { formatAmount, groupDigits, parseAmount, toPersianDigits } from '../core/digits.js';
import { DASH, textOf } from '../core/texts.js';

const CHANGED = 'این رکورد را میز دیگری در این فاصله تغییر داده است؛ چیزی ذخیره نشد.';
const GONE = 'این رکورد را میز دیگری در این فاصله حذف کرده است؛ چیزی ذخیره نشد.';
const KEPT = 'آنچه نوشته‌اید در همین پنجره مانده است.';

// The refused result's record as it is now, or null when it is gone.
const currentRecord = (result) => (result.record && typeof result.record === 'object' ? result.record : null);

// The fields the dialogs put beside the other desk's record, built alike: `$` finds an element of
// the dialog by id. A text input compared trimmed; `theirs` reads it from the record.
export function textMergeField($, key, label, id, theirs = (r) => textOf(r[key])) {
  return {
    key,
    label,
    mine: () => ($(id)?.value ?? '').trim(),
    theirs: (r) => theirs(r).trim(),
    show: (v) => v || '—',
    put: (v) => {
      if ($(id)) $(id).value = v;
    },
  };
}

// An amount input, in rials; `changed` runs once another desk's amount is put in it.
export function amountMergeField($, key, label, id, changed) {
  return {
    key,
    label,
    mine: () => parseAmount($(id).value),
    theirs: (r) => parseAmount(r[key]),
    show: (v) => `${formatAmount(v)} ریال`,
    put: (v) => {
      $(id).value = v ? groupDigits(String(v)) : '';
      changed();
    },
  };
}

// A receipt's or a payment's cheques ({no, amount, date}) as one line of the conflict view.
export function chequesText(list) {
  return list.length ? list.map((c) => `${c.no || '—'}: ${formatAmount(c.amount)} (${c.date || '—'})`).join('؛ ') : '—';
}

// "name، time" of the other desk's change, when the record says.
export function changedBy(record) {
  const name = typeof record?.updated_by === 'string' && record.updated_by ? isolatedText(record.updated_by) : '';
  const when = jalaliTimeText(record?.updated_at);
  if (!name && !when) return '';
  return `${name || DASH}${when ? `، ${toPersianDigits(when)}` : ''}`;
}

const same = (a, b) => JSON.stringify(a ?? '') === JSON.stringify(b ?? '');

// The fields of `merge` (see showSaveConflict) whose typed and stored values differ.
export function differences(merge, record) {
  return merge.fields
    .map((f) => ({ field: f, mine: f.mine(), theirs: f.theirs(record) }))
    .filter((d) => !same(d.mine, d.theirs));
}

function diffMarkup(diffs) {
  if (!diffs.length) return html`<p>تفاوتی در خانه‌های این پنجره نیست.</p>`;
  return html`<table class="diff"><thead><tr><th>خانه</th><th>نوشتهٔ شما</th><th>نسخهٔ میز دیگر</th></tr></thead><tbody>${diffs.map(
    ({ field, mine, theirs }, i) => html`<tr data-field="${field.key}"><th>${field.label}</th><td><label><input type="radio" name="conflict-${i}" value="mine" checked> ${isolated(field.show(mine))}</label></td><td><label><input type="radio" name="conflict-${i}" value="theirs"> ${isolated(field.show(theirs))}</label></td></tr>`,
  )}</tbody></table>`;
}

// In an open invoice or receipt dialog: a notice above its fields; the save button stays off,
// since saving the same stale copy again would only be refused again. `merge`, when the dialog
// gives one: { fields: [{ key, label, mine(), theirs(record), show(value), put(value) }],
// adopt(record) } — each field as typed and as the record has it, and how to write a value into
// the dialog; adopt makes the next save go over the record's version.
export function showSaveConflict(result, reopen, merge) {
  const body = modalContainer()?.querySelector('.modal-b');
  if (!body) return;
  const record = currentRecord(result);
  body.querySelector('#conflict')?.remove();
  const note = document.createElement('div');
  note.id = 'conflict';
  note.className = 'conflict';
  note.setAttribute('role', 'alert');
  const who = record ? changedBy(record) : '';
  const diffs = record && merge ? differences(merge, record) : [];
  setHtml(note, html`<p>${result.message || (record ? CHANGED : GONE)}</p>${who ? html`<p class="who">تغییر میز دیگر: ${who}</p>` : ''}<p>${KEPT}</p>${
    record && merge ? diffMarkup(diffs) : ''
  }
<div class="row">${
    record
      ? html`${merge ? html`<button class="btn btn-p btn-s" id="conflict-keep" type="button">ثبت نوشتهٔ من</button>${diffs.length ? html`<button class="btn btn-g btn-s" id="conflict-merge" type="button">ادغام انتخاب‌ها در پنجره</button>` : ''}` : ''}<button class="btn btn-g btn-s" id="conflict-open" type="button">برداشتن نسخهٔ میز دیگر</button>`
      : html`<button class="btn btn-g btn-s" id="conflict-close" type="button">بستن و تازه‌سازی فهرست</button>`
  }</div>`);
  body.prepend(note);
  note.scrollIntoView?.({ block: 'nearest' });
  const save = document.getElementById('save');
  if (save) save.disabled = true;
  (note.querySelector('#conflict-keep') ?? note.querySelector('button'))?.focus();
  note.querySelector('#conflict-open')?.addEventListener('click', () => {
    reloadPage();
    reopen(record);
  });
  // Keeping theirs, or a merge: the chosen values go into the dialog and its next save goes
  // over the version now stored; keeping theirs saves at once.
  const settleWith = (chosen, saveNow) => {
    for (const { field, theirs } of chosen) field.put(theirs);
    merge.adopt(record);
    note.remove();
    if (save) {
      save.disabled = false;
      if (saveNow) save.click();
      else save.focus();
    }
  };
  note.querySelector('#conflict-keep')?.addEventListener('click', () => settleWith([], true));
  note.querySelector('#conflict-merge')?.addEventListener('click', () =>
    settleWith(diffs.filter((_, i) => note.querySelector(`input[name="conflict-${i}"][value="theirs"]`)?.checked), false),
  );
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
