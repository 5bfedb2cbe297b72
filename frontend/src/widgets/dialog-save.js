// The last step of a dialog's write, shared by the invoice and receipt dialogs and the delete
// confirmation: call the host, then close and reload on success or report and keep the dialog
// open. The button stays disabled while the call is out, so a second click cannot store (or
// delete) the same record twice.
import { showToast, closeModals } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';

const UNREACHABLE = 'خطا در ارتباط با سرور';

// `button` defaults to the dialog's save button; `unreachable` is the message for a call that
// could not be made.
export async function submitSave(call, successText, { button = document.getElementById('save'), unreachable = UNREACHABLE } = {}) {
  if (button?.disabled) return;
  if (button) button.disabled = true;
  let result;
  try {
    result = await call();
  } catch {
    showToast(unreachable, 'error');
    return;
  } finally {
    if (button) button.disabled = false;
  }
  if (result && result.success === true) {
    showToast(successText, 'success');
    closeModals();
    reloadPage();
  } else {
    showToast(result?.message || 'خطا', 'error');
  }
}
