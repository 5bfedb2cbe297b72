// One of the firm's own cheques changed, confirmed: a move to a status its own may become
// (core/issued-cheques.js), or only its bank and note. Sent as the received cheques' changes
// are, with `direction` "issued"; the server answers the cheque as it is now, which takes its
// place in the list.
import { html, isolated, setHtml } from '../core/html.js';
import { UpdateCheque } from '../core/host.js';
import { formatAmount, toPersianDigits } from '../core/digits.js';
import { modalContainer } from '../core/ui.js';
import { textOf } from '../core/texts.js';
import { ISSUED_STATUSES, issuedNextStatuses, issuedStatusLabel, issuedStatusOf } from '../core/issued-cheques.js';
import { putCheque } from '../core/cheque-book.js';
import { submitSave } from '../widgets/dialog-save.js';
import { guardDialog, closeGuarded } from '../widgets/dialog-guard.js';
import { showSaveConflict } from '../widgets/conflict-notice.js';

// What the dialog sends: the cheque's id, version and direction, the fields as typed, and the
// new status when there is one.
export function issuedChequeChange(cheque, target, { bank, note }) {
  const change = { id: cheque.id, version: cheque.version, direction: 'issued', bank: bank.trim(), note: note.trim() };
  if (target) change.status = target;
  return change;
}

// `target`: the status the cheque becomes, or null to change only its bank and note.
export function openIssuedChequeDialog(cheque, target = null) {
  const box = modalContainer();
  if (!box || !cheque) return;
  const title = target ? `تغییر وضعیت چک شرکت: ${ISSUED_STATUSES[target].label}` : 'ویرایش چک شرکت';
  const what = html`چک ${isolated(textOf(cheque.check_no))} به مبلغ ${formatAmount(cheque.amount)} ریال، سررسید ${isolated(toPersianDigits(textOf(cheque.check_date)))}`;
  setHtml(box, html`<div class="overlay"><div class="modal sm">
<div class="modal-h"><span>${title}</span><button class="modal-x" id="x" type="button">×</button></div>
<div class="modal-b">
<p>${what}</p>
${target ? html`<p class="chq-move"><span class="st st-${issuedStatusOf(cheque)}">${issuedStatusLabel(cheque)}</span> ← <span class="st st-${target}">${ISSUED_STATUSES[target].label}</span></p>` : ''}
<div class="fg mb12"><label for="q-bank">بانک</label><input class="inp" id="q-bank" type="text" maxlength="100"></div>
<div class="fg"><label for="q-note">یادداشت</label><textarea class="inp" id="q-note" rows="2" maxlength="500"></textarea></div>
</div>
<div class="modal-f"><button class="btn btn-p" id="save" type="button">ثبت</button><button class="btn btn-g" id="c" type="button">انصراف</button></div>
</div></div>`);
  const $ = (id) => box.querySelector(`#${id}`);
  $('q-bank').value = textOf(cheque.bank);
  $('q-note').value = textOf(cheque.note);
  // The version the next save goes over: the one opened, or the other desk's once the user
  // kept or merged their own change over it.
  let version = cheque.version;
  const text = (key, label, id) => ({
    key,
    label,
    mine: () => $(id).value.trim(),
    theirs: (now) => textOf(now[key]).trim(),
    show: (v) => v || '—',
    put: (v) => {
      $(id).value = v;
    },
  });
  const merge = {
    fields: [text('bank', 'بانک', 'q-bank'), text('note', 'یادداشت', 'q-note')],
    adopt: (now) => {
      version = now.version;
    },
  };
  $('x').onclick = () => closeGuarded();
  $('c').onclick = () => closeGuarded();
  $('save').onclick = () => {
    const change = issuedChequeChange({ ...cheque, version }, target, { bank: $('q-bank').value, note: $('q-note').value });
    submitSave(
      async () => {
        const result = await UpdateCheque(change);
        if (result?.success === true) putCheque(result.data);
        return result;
      },
      'چک ذخیره شد',
      { onConflict: (result) => showSaveConflict(result, (now) => openIssuedChequeDialog(now, target && issuedNextStatuses(now).includes(target) ? target : null), merge) },
    );
  };
  guardDialog(box);
  $('save').focus();
}
