// Payment dialog: money paid against one purchase invoice (picked in its chooser, with what it
// still owes), in cash and the firm's own cheques together. The amount paid now is by default
// what the purchase still owes, and never more; the cash follows the amount less the cheques
// until it is typed itself; the sum of cash and cheques is shown against the amount. The date
// is the day the money went, today by default, typed or picked.
import { html, setHtml } from '../core/html.js';
import { CreatePayment, UpdateRecord } from '../core/host.js';
import { formatAmount, parseAmount, groupDigits, filterAmountInput, toPersianDigits } from '../core/digits.js';
import { todayJalali, readTypedDate } from '../core/jalali.js';
import { showToast, modalContainer } from '../core/ui.js';
import { textOf } from '../core/texts.js';
import { isolatedText } from '../core/bidi.js';
import { saveMarks } from '../core/ledger.js';
import { purchaseBalance, purchaseBalances, refreshPurchaseBalances } from '../core/purchase-balances.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { addChequeRow, chequeOf, chequeSum, chequesAsTyped, typedCheques } from './payment-cheques.js';
import { submitSave } from '../widgets/dialog-save.js';
import { guardDialog, closeGuarded } from '../widgets/dialog-guard.js';
import { enterAddsLine } from '../widgets/line-keys.js';
import { focusField } from '../widgets/dialog-keys.js';
import { pickRecord } from '../widgets/record-chooser.js';
import { amountMergeField, chequesText, showSaveConflict, textMergeField } from '../widgets/conflict-notice.js';
import { trailMarkup, wireTrail } from './record-history.js';
import { keepClosedRecord } from './closed-record.js';

export const NEEDS_PURCHASE = 'لطفاً یک فاکتور خرید انتخاب کنید';
export const NEEDS_AMOUNT = 'مبلغ پرداختی را بنویسید.';
export const NEEDS_DATE = 'تاریخ پرداخت را بنویسید.';
export const SUM_DIFFERS = 'جمع نقد و چک‌ها با مبلغ پرداختی برابر نیست.';
// The server's own sentence for the same refusal, its amount grouped by «٬» as the server writes it.
export const overOwed = (owed) => `مبلغ پرداختی از ماندهٔ فاکتور خرید بیشتر است؛ ماندهٔ فاکتور ${formatAmount(owed).replace(/,/g, '٬')} ریال است.`;

// What identifies a purchase to a person: its number, else its description, else its id.
const purchaseLabel = (p) => textOf(p.invoice_no) || textOf(p.description) || `#${textOf(p.invoice_id ?? p.id)}`;

// The chosen purchase as one line; the name isolated so a Latin number keeps the amount after it.
const pickedText = (p) => `${isolatedText(purchaseLabel(p))} — ماندهٔ ${formatAmount(p.remainder)} ریال`;

function choosePurchase(callback) {
  return pickRecord({
    title: 'انتخاب فاکتور خرید',
    placeholder: 'جستجو در شماره، تاریخ، مبلغ، شرح...',
    heads: ['شماره / شرح', 'تاریخ', 'مبلغ فاکتور', 'مانده'],
    cells: (p) => html`<td><b>${isolatedText(purchaseLabel(p))}</b></td><td>${textOf(p.date) || '—'}</td><td class="num">${formatAmount(p.payable ?? p.total_amount)}</td><td class="num">${formatAmount(p.remainder)}</td>`,
    searchText: (p) => [p.invoice_id, p.invoice_no, p.description, p.date, p.total_amount, p.payable, p.remainder, formatAmount(p.remainder)].map(textOf).join(' '),
    idOf: (p) => p.invoice_id,
    cached: purchaseBalances(),
    fetch: refreshPurchaseBalances,
    failure: 'خطا در دریافت فاکتورها',
  }, callback);
}

export function openPaymentForm(record) {
  const box = modalContainer();
  if (!box) return;
  const editing = record !== null && record !== undefined;
  setHtml(box, paymentMarkup(record, editing));
  const $ = (id) => box.querySelector(`#${id}`);
  if (editing) wireTrail(box, 'payment', record);
  // The dialog's own state; it dies with the dialog. `owed`: the most this payment may be
  // (what the purchase owes, this payment itself left out on an edit), null while unknown.
  const form = { purchase: null, owed: null, cashTyped: editing, $ };
  const pick = $('inv-pick');
  pick.onclick = () => choosePurchase((p) => {
    putPurchase(form, { id: p.invoice_id, label: purchaseLabel(p), payable: p.payable ?? p.total_amount, owed: Number(p.remainder) || 0, date: p.date }, { amount: true });
    pick.focus();
  });
  // Read-only, but the way to the chooser: a stop of Tab, opened by Enter, Space or Down.
  pick.tabIndex = 0;
  pick.addEventListener('keydown', (ev) => {
    if (!['Enter', ' ', 'ArrowDown'].includes(ev.key) || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    ev.preventDefault();
    pick.click();
  });
  $('x').onclick = () => closeGuarded();
  $('c').onclick = () => closeGuarded();
  $('p-date').value = editing ? textOf(record.date) : todayJalali();
  attachDatePicker($('p-date'));
  for (const id of ['p-amount', 'p-cash']) {
    $(id).addEventListener('input', () => {
      filterAmountInput($(id));
      if (id === 'p-cash') form.cashTyped = true;
      updateSums(form);
    });
  }
  // A new cheque's number takes the focus, so the keys go on typing it.
  $('add-chk').onclick = () => {
    addChequeRow($('chks'), null, () => updateSums(form));
    const no = $('chks').lastElementChild?.querySelector('.no');
    if (no) focusField(no);
  };
  enterAddsLine($('chks'), { last: '.sy', first: '.no', add: () => addChequeRow($('chks'), null, () => updateSums(form)) });
  $('p-desc').value = editing ? textOf(record.description) : '';
  const ledger = { marks: saveMarks(record), reopen: (current) => openPaymentForm(current) };
  ledger.merge = paymentMerge(form, ledger);
  $('save').onclick = () => savePayment(form, editing ? record.id : undefined, ledger);
  if (editing) fillFromRecord(form, record);
  updateSums(form);
  guardDialog(box);
  if (editing) keepClosedRecord(box, record);
}

function paymentMarkup(record, editing) {
  return html`<div class="overlay"><div class="modal lg">
<div class="modal-h"><span>${editing ? 'ویرایش پرداختی' : 'ثبت پرداختی'}</span><button class="modal-x" id="x" type="button">×</button></div>${editing ? trailMarkup(record) : ''}
<div class="modal-b">
<div class="fg mb12"><label for="inv-pick">فاکتور خرید *</label><input class="inp" id="inv-pick" type="text" readonly placeholder="کلیک برای انتخاب فاکتور خرید..."></div>
<div class="grid">
<div class="fg"><label for="p-no">شماره فاکتور</label><input class="inp" id="p-no" type="text" readonly></div>
<div class="fg"><label for="p-payable">مبلغ فاکتور (ریال)</label><input class="inp ltr" id="p-payable" type="text" readonly></div>
<div class="fg"><label for="p-owed">ماندهٔ فاکتور (ریال)</label><input class="inp ltr" id="p-owed" type="text" readonly></div>
</div>
<div class="grid mt12">
<div class="fg"><label for="p-date">تاریخ پرداخت *</label><input class="inp" id="p-date" type="text"></div>
<div class="fg"><label for="p-amount">مبلغ پرداختی (ریال) *</label><input class="inp ltr" id="p-amount" type="text" placeholder="0"></div>
<div class="fg"><label for="p-cash">نقدی (ریال)</label><input class="inp ltr" id="p-cash" type="text" placeholder="0"></div>
</div>
<div class="bar chk-bar"><b>چک‌های شرکت</b><button class="btn btn-g btn-s" id="add-chk" type="button">افزودن چک</button></div>
<table class="lines-tbl"><thead><tr><th>شماره چک</th><th class="w140">مبلغ</th><th class="w130">تاریخ چک</th><th class="w130">بانک</th><th>شناسهٔ صیادی (۱۶ رقم)</th><th class="w50">حذف</th></tr></thead><tbody id="chks"></tbody></table>
<div class="sum" id="p-sums"><div><div class="k">نقدی</div><div class="v" id="sum-cash">۰</div></div><div><div class="k">جمع چک‌ها</div><div class="v" id="chk-sum">۰</div></div><div><div class="k">جمع نقد و چک</div><div class="v" id="sum-all">۰</div></div><div><div class="k">مبلغ پرداختی</div><div class="v" id="sum-amount">۰</div></div></div>
<p class="pay-note" id="p-note" role="status"></p>
<div class="fg mt12"><label for="p-desc">توضیحات</label><textarea class="inp" id="p-desc" rows="2"></textarea></div>
</div>
<div class="modal-f"><button class="btn btn-p" id="save" type="button">${editing ? 'ذخیره' : 'ثبت'}</button><button class="btn btn-g" id="c" type="button">انصراف</button></div>
</div></div>`;
}

// The chosen purchase into the fields; `amount`: the amount becomes what it owes.
function putPurchase(form, purchase, { amount = false } = {}) {
  const { $ } = form;
  form.purchase = purchase;
  form.owed = purchase.owed;
  $('inv-pick').value = pickedText({ invoice_no: purchase.label, remainder: purchase.owed });
  $('p-no').value = purchase.label;
  $('p-payable').value = purchase.payable === '' || purchase.payable === undefined || purchase.payable === null ? '' : groupDigits(String(parseAmount(purchase.payable)));
  $('p-owed').value = purchase.owed === null ? '' : groupDigits(String(purchase.owed));
  if (amount) $('p-amount').value = purchase.owed > 0 ? groupDigits(String(purchase.owed)) : '';
  updateSums(form);
}

function fillFromRecord(form, record) {
  const { $ } = form;
  const total = parseAmount(record.total_amount);
  const after = record.invoice_remainder;
  // What the purchase owed before this payment: what it owes now, and this payment.
  const owed = after === undefined || after === null ? null : parseAmount(after) + total;
  const known = purchaseBalance(record.invoice_id);
  putPurchase(form, { id: record.invoice_id ?? null, label: textOf(record.invoice_no) || 'فاکتور انتخاب‌شده', payable: known ? known.payable ?? known.total_amount : '', owed });
  // On an edit the most it may be is what the purchase owed before this payment.
  $('p-owed').closest('.fg').querySelector('label').textContent = 'ماندهٔ فاکتور پیش از این پرداخت (ریال)';
  if (!known) {
    // The purchase's own total, once the balances come (they were not asked for on this page yet).
    refreshPurchaseBalances().then(() => {
      const b = purchaseBalance(record.invoice_id);
      if (b && form.purchase?.id === record.invoice_id && $('p-payable')?.value === '') $('p-payable').value = groupDigits(String(parseAmount(b.payable ?? b.total_amount)));
    }, () => {});
  }
  $('p-amount').value = total ? groupDigits(String(total)) : '';
  $('p-cash').value = parseAmount(record.cash_amount) ? groupDigits(String(parseAmount(record.cash_amount))) : '';
  for (const c of Array.isArray(record.checks) ? record.checks : []) {
    if (c && typeof c === 'object') addChequeRow($('chks'), c, () => updateSums(form));
  }
}


// The cash follows the amount less the cheques until it is typed; the band shows the sum
// against the amount, and a line says what is wrong, if anything.
export function updateSums(form) {
  const { $ } = form;
  if (!$('p-amount')) return;
  const amount = parseAmount($('p-amount').value);
  const cheques = chequeSum(form.$('chks'));
  if (!form.cashTyped) {
    const rest = Math.max(0, amount - cheques);
    $('p-cash').value = rest ? groupDigits(String(rest)) : '';
  }
  const cash = parseAmount($('p-cash').value);
  $('sum-cash').textContent = formatAmount(cash);
  $('chk-sum').textContent = formatAmount(cheques);
  $('sum-all').textContent = formatAmount(cash + cheques);
  $('sum-amount').textContent = formatAmount(amount);
  const over = form.owed !== null && amount > form.owed;
  const differs = amount > 0 && cash + cheques !== amount;
  $('p-sums').classList.toggle('off', over || differs);
  $('p-note').textContent = over ? overOwed(form.owed) : differs ? `${SUM_DIFFERS} (${toPersianDigits(groupDigits(String(cash + cheques - amount)))} ریال تفاوت)` : '';
}

// What the dialog would send, or `{ error, field }` for the first rule it breaks.
export function paymentPayload(form) {
  const { $ } = form;
  if (!form.purchase || form.purchase.id === null || form.purchase.id === undefined) return { error: NEEDS_PURCHASE, field: $('inv-pick') };
  const date = readTypedDate($('p-date').value);
  if (date.error || !date.date) return { error: date.error || NEEDS_DATE, field: $('p-date') };
  const amount = parseAmount($('p-amount').value);
  if (!(amount > 0)) return { error: NEEDS_AMOUNT, field: $('p-amount') };
  if (form.owed !== null && amount > form.owed) return { error: overOwed(form.owed), field: $('p-amount') };
  const typed = typedCheques(form.$('chks'));
  if (typed.error) return typed;
  const cash = parseAmount($('p-cash').value);
  const nonCash = typed.checks.reduce((s, c) => s + c.amount, 0);
  if (cash + nonCash !== amount) return { error: SUM_DIFFERS, field: $('p-cash') };
  return {
    payload: {
      invoice_id: form.purchase.id,
      date: date.date,
      description: $('p-desc').value.trim(),
      cash_amount: cash,
      non_cash_amount: nonCash,
      total_amount: amount,
      checks: typed.checks,
    },
  };
}

export async function savePayment(form, id, { marks = {}, reopen, merge } = {}) {
  const made = paymentPayload(form);
  if (made.error) {
    showToast(made.error, 'error');
    made.field?.focus();
    return;
  }
  const payload = { ...made.payload, ...marks };
  const editing = id !== undefined && id !== null;
  await submitSave(
    () => (editing ? UpdateRecord('payment', { ...payload, id }) : CreatePayment(payload)),
    editing ? 'ذخیره شد' : 'پرداختی ثبت شد',
    { onConflict: reopen && ((result) => showSaveConflict(result, reopen, merge)) },
  );
}

// The dialog's fields beside a record, for the conflict view (widgets/conflict-notice.js).

function paymentMerge(form, ledger) {
  const { $ } = form;
  const amountField = (key, label, id) => amountMergeField($, key, label, id, () => updateSums(form));
  return {
    fields: [
      {
        key: 'purchase',
        label: 'فاکتور خرید',
        mine: () => ({ id: form.purchase?.id ?? null, no: textOf(form.purchase?.label) }),
        theirs: (r) => ({ id: r.invoice_id ?? null, no: textOf(r.invoice_no) }),
        show: (p) => p.no || '—',
        put: (p) => putPurchase(form, { id: p.id, label: p.no, payable: purchaseBalance(p.id)?.payable ?? '', owed: null }),
      },
      {
        key: 'date',
        label: 'تاریخ پرداخت',
        mine: () => $('p-date').value.trim(),
        theirs: (r) => textOf(r.date),
        show: (v) => v || '—',
        put: (v) => {
          $('p-date').value = v;
        },
      },
      amountField('total_amount', 'مبلغ پرداختی', 'p-amount'),
      amountField('cash_amount', 'نقدی', 'p-cash'),
      {
        key: 'checks',
        label: 'چک‌ها',
        mine: () => chequesAsTyped($('chks')),
        theirs: (r) => (Array.isArray(r.checks) ? r.checks : []).map(chequeOf),
        show: chequesText,
        put: (list) => {
          $('chks').replaceChildren();
          for (const c of list) addChequeRow($('chks'), { check_no: c.no, amount: c.amount, check_date: c.date, bank: c.bank, sayad_id: c.sayad, status: c.status }, () => updateSums(form));
          updateSums(form);
        },
      },
      textMergeField($, 'description', 'توضیحات', 'p-desc'),
    ],
    adopt: (record) => {
      ledger.marks = saveMarks(record);
    },
  };
}
