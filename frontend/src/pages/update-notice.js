// Update notice: asks the host once whether a newer version is published and, if so, tells
// the user. Its Update button has the host download the new version, check it and start its
// installer; the notice shows how far the download is and, when the host refuses the file or
// cannot fetch it, says why. Failures of the check itself stay silent, since an update check
// that cannot be made must not bother someone who is working.
import { toPersianDigits } from '../core/digits.js';
import { CheckForUpdate, DownloadUpdate, UpdateProgress } from '../core/host.js';
import { html, setHtml } from '../core/html.js';
import { closeModals, modalContainer, showToast } from '../core/ui.js';

const POLL_MS = 250;
const CANNOT_DOWNLOAD = 'دریافت نسخه جدید ممکن نشد';

// The progress line: a share of the size the manifest gave, else the megabytes so far.
function progressText({ received = 0, total = 0 } = {}) {
  if (total > 0) return `در حال دریافت نسخه جدید: ${toPersianDigits(Math.floor((received * 100) / total))}٪`;
  return `در حال دریافت نسخه جدید: ${toPersianDigits((received / (1024 * 1024)).toFixed(1))} مگابایت`;
}

function showProgress(box, progress) {
  const bar = box.querySelector('#upd-bar');
  const state = box.querySelector('#upd-state');
  if (!bar || !state) return;
  if (progress?.total > 0) {
    bar.max = progress.total;
    bar.value = Math.min(progress.received, progress.total);
  } else {
    bar.removeAttribute('value');
  }
  state.textContent = progressText(progress);
}

async function download(box) {
  const upd = box.querySelector('#upd');
  const skip = box.querySelector('#skip');
  const state = box.querySelector('#upd-state');
  const bar = box.querySelector('#upd-bar');
  // While the file comes and is checked the notice stays: closing it would not stop the host.
  upd.disabled = true;
  if (skip) skip.disabled = true;
  state.classList.remove('hidden', 'err');
  bar.classList.remove('hidden');
  showProgress(box, {});

  let polling = true;
  const poll = async () => {
    while (polling) {
      try {
        const p = await UpdateProgress();
        if (polling) showProgress(box, p);
      } catch {
        /* the next answer will do */
      }
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  };
  poll();

  let result;
  try {
    result = await DownloadUpdate();
  } catch {
    result = { success: false, message: CANNOT_DOWNLOAD };
  }
  polling = false;
  if (result?.success === true) {
    showToast(result.message || 'نصب نسخه جدید آغاز شد', 'success');
    closeModals();
    return;
  }
  bar.classList.add('hidden');
  state.classList.add('err');
  state.textContent = result?.message || CANNOT_DOWNLOAD;
  upd.disabled = false;
  if (skip) skip.disabled = false;
}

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
          <progress id="upd-bar" class="upd-bar mt12 hidden"></progress>
          <p id="upd-state" class="upd-state mt8 hidden" role="status"></p>
        </div>
        <div class="modal-f">
          <button id="upd" class="btn btn-p">بروزرسانی</button>
          ${canSkip ? html`<button id="skip" class="btn btn-g">بعداً</button>` : ''}
        </div>
      </div>
    </div>`,
  );
  box.querySelector('#upd')?.addEventListener('click', () => download(box));
  box.querySelector('#skip')?.addEventListener('click', () => closeModals());
}
