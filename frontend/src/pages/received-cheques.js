// The received cheques where the server keeps payments: each row with its Sayad id and who
// signed it, its sales invoice by the number the server gives now and what that invoice still
// owes; bounced cheques in a group of their own (core/cheques.js); and a cheque deposited before
// it falls due only once the user says so.
import { html, isolated, setHtml } from '../core/html.js';
import { formatAmount, toPersianDigits } from '../core/digits.js';
import { closeModals, modalContainer } from '../core/ui.js';
import { orDash, textOf } from '../core/texts.js';
import { GROUPS_BOUNCED_APART, STATUSES, daysUntil, dueText, nextStatuses, statusLabel, statusOf } from '../core/cheques.js';
import { byAmount, byDate, byText } from '../core/sorting.js';
import { amountCell } from './lists.js';

// The sales invoice a cheque pays: its number now (`invoice_no` where the server names it so,
// else the listed `sale_invoice_no`), else its description.
export const saleName = (c) => textOf(c.invoice_no) || textOf(c.sale_invoice_no) || textOf(c.sale_description);

const owing = (c) => (c.sale_remainder === undefined || c.sale_remainder === null || c.sale_remainder === '' ? null : c.sale_remainder);

export const PAID_COLUMNS = ['سررسید', 'مبلغ (ریال)', 'شماره چک', 'شناسهٔ صیادی', 'بانک', 'صادرکننده', 'فاکتور فروش', 'وضعیت', 'تا سررسید', 'عملیات'];
const PAID_FIELDS = ['check_no', 'sayad_id', 'bank', 'drawer', 'invoice_no', 'sale_invoice_no', 'sale_description', 'check_date', 'amount', 'endorsed_to', 'note'];
const PAID_SORT = [
  byDate('check_date'), byAmount('amount'), byText('check_no'), byText('sayad_id'), byText('bank'), byText('drawer'), byText(saleName),
  byText(statusLabel), byDate('check_date'), null,
];

function invoiceCell(c) {
  const owes = owing(c);
  if (owes === null) return html`<td class="clip">${orDash(saleName(c))}</td>`;
  return html`<td class="clip">${orDash(saleName(c))} <small class="owes">مانده ${formatAmount(owes)}</small></td>`;
}

function paidRow(c, day, editIcon) {
  const status = statusOf(c);
  const due = dueText(c, day);
  const late = due !== '' && daysUntil(c, day) < 0;
  return html`<tr><td>${orDash(toPersianDigits(textOf(c.check_date)))}</td>${amountCell(c.amount)}<td><b>${orDash(c.check_no)}</b></td><td class="ltr-num">${orDash(c.sayad_id)}</td><td>${orDash(c.bank)}</td><td class="clip">${orDash(c.drawer)}</td>${invoiceCell(c)}<td><span class="st st-${status}">${statusLabel(c)}</span></td><td class="${late ? 'late' : ''}">${orDash(due)}</td><td><div class="actions">${nextStatuses(c).map(
    (to) => html`<button type="button" class="btn btn-g btn-s mv" data-act="${to}" data-id="${c.id}" title="${STATUSES[to].label}">${STATUSES[to].verb}</button>`,
  )}<button type="button" class="btn btn-g btn-icon btn-s" data-act="edit" data-id="${c.id}" title="بانک و یادداشت">${editIcon}</button></div></td></tr>`;
}

// The received side's table where the server keeps payments, as the cheque page reads it.
export const PAID_VIEW = {
  columns: PAID_COLUMNS,
  fields: PAID_FIELDS,
  sort: PAID_SORT,
  sortKey: 'cheques-paid',
  groups: GROUPS_BOUNCED_APART,
  row: paidRow,
};

export const earlyDepositText = (c, days) =>
  `سررسید این چک ${toPersianDigits(textOf(c.check_date))} است، ${toPersianDigits(days)} روز دیگر. پیش از سررسید به بانک واگذار شود؟`;

// A cheque about to go to the bank before its date: asked first, `go()` once the user says so.
export function confirmEarlyDeposit(cheque, days, go) {
  const box = modalContainer();
  if (!box) return;
  setHtml(box, html`<div class="overlay"><div class="modal sm">
<div class="modal-h"><span>واگذاری پیش از سررسید</span></div>
<div class="modal-b"><p>چک ${isolated(textOf(cheque.check_no))} به مبلغ ${formatAmount(cheque.amount)} ریال</p><p id="early-text">${earlyDepositText(cheque, days)}</p></div>
<div class="modal-f"><button class="btn btn-p" id="yes" type="button">واگذاری</button><button class="btn btn-g" id="no" type="button">انصراف</button></div>
</div></div>`);
  box.querySelector('#no').onclick = () => closeModals();
  box.querySelector('#yes').onclick = () => go();
}

// A move clicked on a row: a deposit before the due date asks first; every other goes on.
export function moveAsked(cheque, target, day, go) {
  const days = daysUntil(cheque, day);
  if (target === 'deposited' && days !== null && days > 0) confirmEarlyDeposit(cheque, days, go);
  else go();
}
