// Update notice: asks the host once whether a newer version is published and, if so, tells
// the user. It only informs; nothing is downloaded. Failures stay silent, since an update
// check that cannot be made must not bother someone who is working.
import { CheckForUpdate } from '../core/host.js';
import { html, setHtml } from '../core/html.js';
import { closeModals, modalContainer, showToast } from '../core/ui.js';

export async function checkForUpdateNotice() {
  let result;
  try {
    result = await CheckForUpdate();
  } catch {
    return;
  }
  if (!result || result.available !== true) return;
  const box = modalContainer();
  if (!box) return;

  // A mandatory update offers no way to postpone it.
  const canSkip = result.mandatory !== true;
  setHtml(
    box,
    html`<div class="overlay">
      <div class="modal sm">
        <div class="modal-h">بروزرسانی موجود است</div>
        <div class="modal-b">
          <p>نسخه فعلی: <b>${result.current}</b></p>
          <p class="mt8">نسخه جدید: <b>${result.latest}</b></p>
        </div>
        <div class="modal-f">
          <button id="upd" class="btn btn-p">بروزرسانی</button>
          ${canSkip ? html`<button id="skip" class="btn btn-g">بعداً</button>` : ''}
        </div>
      </div>
    </div>`,
  );
  box.querySelector('#upd')?.addEventListener('click', () => {
    showToast('دانلود آغاز شد...', 'info');
    closeModals();
  });
  box.querySelector('#skip')?.addEventListener('click', () => closeModals());
}
