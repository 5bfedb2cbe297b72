// The firm's own cheques of a payment, as the payment dialog types them: a row each (number,
// amount, date, bank, Sayad id in any digits), a cheque the bank already paid, bounced or that
// was voided kept read-only as it stands, and what the rows send.
import { html, setHtml } from '../core/html.js';
import { parseAmount, groupDigits, filterAmountInput, keepLatinDigits } from '../core/digits.js';
import { todayJalali, readTypedDate } from '../core/jalali.js';
import { textOf } from '../core/texts.js';
import { idDigits, sayadIdFault } from '../core/ids.js';
import { ISSUED_STATUSES, issuedStatusOf } from '../core/issued-cheques.js';
import { attachDatePicker } from '../widgets/datepicker.js';

export const NEEDS_CHEQUE_DATE = 'تاریخ چک را بنویسید.';

// One cheque row in `body`; `cheque` as stored, for an edit (null for a new one); `onChange()`
// after its amount changed or it went. A cheque the bank already cleared, bounced
// or that was voided is kept as it stands: the server refuses to change or drop it.
export function addChequeRow(body, cheque, onChange) {
  if (!body) return;
  const status = cheque ? issuedStatusOf(cheque) : 'issued';
  const kept = status !== 'issued';
  const tr = document.createElement('tr');
  if (cheque?.id !== undefined) tr.dataset.id = String(cheque.id);
  tr.dataset.status = status;
  setHtml(tr, html`<td><input class="inp no" type="text" placeholder="شماره چک"></td><td><input class="inp ltr am" type="text" placeholder="0"></td><td><input class="inp dt" type="text"></td><td><input class="inp bk" type="text" maxlength="100" placeholder="بانک"></td><td><input class="inp ltr sy" type="text" maxlength="20" placeholder="اختیاری"></td><td>${
    kept ? html`<span class="st st-${status}">${ISSUED_STATUSES[status].label}</span>` : html`<button class="btn btn-d btn-s rm" type="button">×</button>`
  }</td>`);
  const q = (sel) => tr.querySelector(sel);
  q('.no').value = textOf(cheque?.check_no);
  q('.am').value = cheque && parseAmount(cheque.amount) ? groupDigits(String(parseAmount(cheque.amount))) : '';
  q('.dt').value = textOf(cheque?.check_date) || todayJalali();
  q('.bk').value = textOf(cheque?.bank);
  q('.sy').value = textOf(cheque?.sayad_id);
  keepLatinDigits(q('.no'));
  keepLatinDigits(q('.sy'));
  if (kept) {
    for (const input of tr.querySelectorAll('input')) input.readOnly = true;
  } else {
    attachDatePicker(q('.dt'));
    q('.am').addEventListener('input', () => {
      filterAmountInput(q('.am'));
      onChange();
    });
    q('.rm').onclick = () => {
      tr.remove();
      onChange();
    };
  }
  body.appendChild(tr);
  onChange();
}

export const chequeSum = (body) => [...body.querySelectorAll('.am')].reduce((s, input) => s + parseAmount(input.value), 0);

// The typed cheques, complete rows only (a row without a number or an amount is left out, as
// in a receipt); `{ error, field }` for the first row that cannot be sent.
export function typedCheques(body) {
  const checks = [];
  for (const tr of body.querySelectorAll('tr')) {
    const q = (sel) => tr.querySelector(sel);
    const checkNo = q('.no').value.trim();
    const amount = parseAmount(q('.am').value);
    if (!checkNo || !(amount > 0)) continue;
    const date = readTypedDate(q('.dt').value);
    if (date.error || !date.date) return { error: date.error || NEEDS_CHEQUE_DATE, field: q('.dt') };
    const sayad = idDigits(q('.sy').value);
    if (sayad) {
      const fault = sayadIdFault(sayad);
      if (fault) return { error: fault, field: q('.sy') };
    }
    checks.push({ check_no: checkNo, amount, check_date: date.date, bank: q('.bk').value.trim(), sayad_id: sayad });
  }
  return { checks };
}

// A cheque as the conflict view compares it (widgets/conflict-notice.js).
export const chequeOf = (c) => ({ no: textOf(c?.check_no).trim(), amount: parseAmount(c?.amount), date: textOf(c?.check_date).trim(), bank: textOf(c?.bank).trim(), sayad: idDigits(c?.sayad_id), status: issuedStatusOf(c) });

// The rows as typed, in that form; rows with neither a number nor an amount left out.
export function chequesAsTyped(body) {
  return [...body.querySelectorAll('tr')]
    .map((tr) => chequeOf({ check_no: tr.querySelector('.no').value, amount: tr.querySelector('.am').value, check_date: tr.querySelector('.dt').value, bank: tr.querySelector('.bk').value, sayad_id: tr.querySelector('.sy').value, status: tr.dataset.status }))
    .filter((c) => c.no || c.amount);
}
