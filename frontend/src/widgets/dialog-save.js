// The last step of a dialog's write, shared by the invoice and receipt dialogs and the delete
// confirmation: call the host, then close and reload on success or report and keep the dialog
// open. The button stays disabled while the call is out, so a second click cannot store (or
// delete) the same record twice.
import { showToast, closeModals } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';
import { learnFrom, isConflict } from '../core/ledger.js';

const UNREACHABLE = 'خطا در ارتباط با سرور';

// `button` defaults to the dialog's save button; `unreachable` is the message for a call that
// could not be made; `onConflict(result)` takes a refusal because the record changed or went
// since the dialog read it (without it, its message is shown like any other).
export async function submitSave(call, successText, { button = document.getElementById('save'), unreachable = UNREACHABLE, onConflict } = {}) {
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
    learnFrom([result.data]);
    showToast(successText, 'success');
    closeModals();
    reloadPage();
  } else if (onConflict && isConflict(result)) {
    onConflict(result);
  } else {
    showToast(result?.message || 'خطا', 'error');
  }
}
