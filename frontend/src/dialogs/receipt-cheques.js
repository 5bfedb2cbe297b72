// The cheques of a receipt as money comes: one row each, typed in reading order (number,
// amount, date, bank, Sayad id, drawer), and what the rows hold when the receipt is sent. A row
// with nothing typed is no cheque; a row half typed is said, never dropped.
import { html, trusted, setHtml } from '../core/html.js';
import { filterAmountInput, groupDigits, keepLatinDigits, parseAmount } from '../core/digits.js';
import { readTypedDate, todayJalali } from '../core/jalali.js';
import { textOf } from '../core/texts.js';
import { chequeIncomplete, readSayad } from '../core/receipt-money.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { enterAddsLine } from '../widgets/line-keys.js';

export const CHEQUE_HEADS = ['شماره چک', 'مبلغ', 'تاریخ چک', 'بانک', 'شناسهٔ صیادی', 'صادرکننده', 'حذف'];

export function chequeTableMarkup() {
  const widths = ['w100', 'w130', 'w100', '', 'w140', '', 'w50'];
  return html`<table class="lines-tbl chq-lines"><thead><tr>${CHEQUE_HEADS.map((h, i) => html`<th class="${widths[i]}">${h}</th>`)}</tr></thead><tbody id="chks"></tbody></table>`;
}

const ROW = trusted(
  '<td><input class="inp no" type="text" placeholder="شماره چک"></td><td><input class="inp ltr am" type="text" placeholder="0"></td><td><input class="inp dt" type="text"></td><td><input class="inp bk" type="text" maxlength="100"></td><td><input class="inp ltr sy" type="text" inputmode="numeric" maxlength="16"></td><td><input class="inp dr" type="text" maxlength="200"></td><td><button class="btn btn-d btn-s rm" type="button">×</button></td>',
);

// A Sayad id field marked as it is left: sixteen digits or nothing.
function checkSayadField(input) {
  const { fault } = readSayad(input.value);
  input.classList.toggle('bad', Boolean(fault));
  if (fault) input.setAttribute('aria-invalid', 'true');
  else input.removeAttribute('aria-invalid');
}

// Appends a row for `cheque` (a stored one, or none for an empty row dated today); `changed()`
// runs whenever an amount changes or a row goes.
export function addChequeRow(body, cheque = {}, changed = () => {}) {
  const tr = document.createElement('tr');
  setHtml(tr, ROW);
  const get = (cls) => tr.querySelector(`.${cls}`);
  get('no').value = textOf(cheque.check_no);
  keepLatinDigits(get('no'));
  const amount = cheque.amount;
  get('am').value = amount === '' || amount === null || amount === undefined ? '' : groupDigits(String(amount));
  get('dt').value = cheque.check_date === undefined || cheque.check_date === null ? todayJalali() : textOf(cheque.check_date);
  attachDatePicker(get('dt'));
  get('bk').value = textOf(cheque.bank);
  get('sy').value = textOf(cheque.sayad_id);
  keepLatinDigits(get('sy'));
  get('sy').addEventListener('blur', () => checkSayadField(get('sy')));
  get('dr').value = textOf(cheque.drawer);
  get('am').addEventListener('input', () => {
    filterAmountInput(get('am'));
    changed();
  });
  get('rm').onclick = () => {
    tr.remove();
    changed();
  };
  body.appendChild(tr);
  changed();
  return tr;
}

// Enter on a row's last field (its drawer) goes to the next cheque, starting one after the last.
export function wireChequeKeys(body, add) {
  enterAddsLine(body, { last: '.dr', first: '.no', add });
}

const fieldsOf = (tr) => Object.fromEntries(['no', 'am', 'dt', 'bk', 'sy', 'dr'].map((c) => [c, tr.querySelector(`.${c}`)]));

// The sum of the amounts typed, complete rows or not: what the dialog shows as it is typed.
export function typedChequeSum(body) {
  let sum = 0;
  for (const input of body?.querySelectorAll('.am') ?? []) sum += parseAmount(input.value);
  return sum;
}

// The rows as the receipt sends them: { cheques } or { fault, field } naming the first row that
// cannot go as it is and the field to mend. A row whose number, amount, bank, Sayad id and
// drawer are all empty is no cheque, whatever its date.
export function readChequeRows(body) {
  const cheques = [];
  const rows = [...(body?.querySelectorAll('tr') ?? [])];
  for (const [i, tr] of rows.entries()) {
    const f = fieldsOf(tr);
    const number = f.no.value.trim();
    const amount = parseAmount(f.am.value);
    const rest = [f.bk, f.sy, f.dr].some((el) => el.value.trim() !== '');
    if (!number && !amount && !rest) continue;
    if (!number) return { fault: chequeIncomplete(i + 1), field: f.no };
    if (!(amount > 0)) return { fault: chequeIncomplete(i + 1), field: f.am };
    const date = readTypedDate(f.dt.value);
    if (date.error || !date.date) return { fault: date.error ?? 'تاریخ چک را بنویسید.', field: f.dt };
    const sayad = readSayad(f.sy.value);
    if (sayad.fault) {
      checkSayadField(f.sy);
      return { fault: sayad.fault, field: f.sy };
    }
    cheques.push({ check_no: number, amount, check_date: date.date, bank: f.bk.value.trim(), sayad_id: sayad.id, drawer: f.dr.value.trim() });
  }
  return { cheques };
}

// The rows as typed, for the view of a conflict: each cheque's fields, the empty rows left out.
export function typedCheques(body) {
  return [...(body?.querySelectorAll('tr') ?? [])]
    .map((tr) => {
      const f = fieldsOf(tr);
      return { no: f.no.value.trim(), amount: parseAmount(f.am.value), date: f.dt.value.trim(), bank: f.bk.value.trim(), sayad: readSayad(f.sy.value).id, drawer: f.dr.value.trim() };
    })
    .filter((c) => c.no || c.amount);
}

// A stored cheque in the same shape.
export const storedCheque = (c) => ({
  no: textOf(c?.check_no).trim(),
  amount: parseAmount(String(c?.amount ?? '')),
  date: textOf(c?.check_date).trim(),
  bank: textOf(c?.bank).trim(),
  sayad: textOf(c?.sayad_id).trim(),
  drawer: textOf(c?.drawer).trim(),
});
