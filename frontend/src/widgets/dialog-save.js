// The last step of saving a dialog, shared by the invoice and receipt dialogs: call the host,
// then close and reload on success or report and keep the dialog open. The save button stays
// disabled while the call is out, so a second click cannot store the same record twice.
import { showToast, closeModals } from './ui.js';
import { loadPage } from './shell.js';

export async function submitSave(call, successText) {
  const button = document.getElementById('save');
  if (button?.disabled) return;
  if (button) button.disabled = true;
  let result;
  try {
    result = await call();
  } catch {
    showToast('خطا در ارتباط با سرور', 'error');
    return;
  } finally {
    if (button) button.disabled = false;
  }
  if (result && result.success === true) {
    showToast(successText, 'success');
    closeModals();
    loadPage();
  } else {
    showToast(result?.message || 'خطا', 'error');
  }
}
