// Receipt dialog: money received against one sales invoice (picked in the sale-invoice
// chooser), in cash or as cheques, with the cheque table and the partners' shares. Where the
// server keeps payments the dialog is receipt-money.js's instead.
import { html, trusted, setHtml } from '../core/html.js';
import { CreateReceipt, UpdateRecord } from '../core/host.js';
import { formatAmount, parseAmount, groupDigits, filterAmountInput, keepLatinDigits } from '../core/digits.js';
import { todayJalali, readTypedDate } from '../core/jalali.js';
import { showToast, modalContainer } from '../core/ui.js';
import { icon } from '../core/icons.js';
import { textOf } from '../core/texts.js';
import { paymentsOn } from '../core/receipt-money.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { submitSave } from '../widgets/dialog-save.js';
import { guardDialog, closeGuarded } from '../widgets/dialog-guard.js';
import { enterAddsLine } from '../widgets/line-keys.js';
import { pickSaleInvoice, invoiceLabel } from '../widgets/sale-chooser.js';
import { chequesText, showSaveConflict, textMergeField } from '../widgets/conflict-notice.js';
import { saveMarks } from '../core/ledger.js';
import { trailMarkup, wireTrail } from './record-history.js';
import { keepClosedRecord } from './closed-record.js';
import { numberFromDescription, pickedText, updateShares } from './receipt-common.js';
import { openMoneyReceipt } from './receipt-money.js';

const field = (id) => document.getElementById(id);

export function openReceiptForm(record) {
  // Where the server keeps payments, a receipt is the money that came: its own amount and date,
  // cash and cheques together.
  if (paymentsOn()) {
    openMoneyReceipt(record);
    return;
  }
  const box = modalContainer();
  if (!box) return;
  const editing = record !== null && record !== undefined;
  setHtml(box, receiptFormMarkup(record, editing));
  const $ = (id) => box.querySelector(`#${id}`);
  if (editing) wireTrail(box, 'receipt', record);
  $('r-desc').value = editing ? textOf(record.description) : '';

  // The dialog's own state; it dies with the dialog.
  const form = { cash: false, nonCash: false, chosen: null };
  const pay = wirePayType($, form);
  $('x').onclick = () => closeGuarded();
  $('c').onclick = () => closeGuarded();
  const pick = $('inv-pick');
  pick.onclick = () => pickSaleInvoice((inv) => {
    chooseSale($, form, inv);
    pick.focus();
  });
  // Read-only, but the way to the chooser: a stop of Tab, opened by Enter, Space or Down.
  pick.tabIndex = 0;
  pick.addEventListener('keydown', (ev) => {
    if (!['Enter', ' ', 'ArrowDown'].includes(ev.key) || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    ev.preventDefault();
    pick.click();
  });
  $('add-chk').onclick = () => addCheckRow();
  enterAddsLine($('chks'), { last: '.dt', first: '.no', add: () => addCheckRow() });
  // Made once, so that every retry of this dialog's save carries the same marks.
  const ledger = { marks: saveMarks(record), reopen: (current) => openReceiptForm(current) };
  ledger.merge = receiptMerge($, form, pay, ledger);
  $('save').onclick = () => saveReceipt(form.cash, form.nonCash, form.chosen, editing ? record.id : undefined, ledger);
  if (editing) fillFromRecord($, form, pay, record);
  guardDialog(box);
  if (editing) keepClosedRecord(box, record);
}

function receiptFormMarkup(record, editing) {
  return html`<div class="overlay"><div class="modal lg">
<div class="modal-h"><span>${editing ? 'ویرایش دریافتی' : 'ثبت دریافتی'}</span><button class="modal-x" id="x" type="button">×</button></div>${editing ? trailMarkup(record) : ''}
<div class="modal-b">
<div class="fg mb12"><label for="inv-pick">فاکتور فروش *</label><input class="inp" id="inv-pick" type="text" readonly placeholder="کلیک برای انتخاب فاکتور فروش..."></div>
<div class="grid">
<div class="fg"><label for="r-date">تاریخ فاکتور</label><input class="inp" id="r-date" type="text" readonly></div>
<div class="fg"><label for="r-no">شماره فاکتور</label><input class="inp" id="r-no" type="text" readonly></div>
<div class="fg"><label for="r-total">مبلغ کل (ریال)</label><input class="inp ltr" id="r-total" type="text" readonly></div>
</div>
<div class="pay-row">
<label class="check-row" id="c-cash"><input type="radio" name="paytype" id="r-cash-flag">دریافت نقدی</label>
<label class="check-row" id="c-non"><input type="radio" name="paytype" id="r-non-flag">دریافت غیرنقدی (چک)</label>
</div>
<div id="chk-box" class="hidden">
<div class="bar chk-bar"><b>چک‌ها</b><button class="btn btn-g btn-s" id="add-chk" type="button">${trusted(icon('plus'))}افزودن چک</button></div>
<table class="lines-tbl"><thead><tr><th>شماره چک</th><th class="w140">مبلغ</th><th class="w140">تاریخ چک</th><th class="w50">حذف</th></tr></thead><tbody id="chks"></tbody></table>
<div class="sum"><div><div class="k">جمع چک</div><div class="v" id="chk-sum">۰</div></div></div>
</div>
<div class="sum"><div class="lock"><div class="k">سهم زلماوی ۵۰٪</div><div class="v" id="sh1">۰</div></div><div class="lock"><div class="k">سهم دارمیک ۵۰٪</div><div class="v" id="sh2">۰</div></div></div>
<div class="fg mt12"><label for="r-desc">توضیحات</label><textarea class="inp" id="r-desc" rows="2"></textarea></div>
</div>
<div class="modal-f"><button class="btn btn-p" id="save" type="button">${editing ? 'ذخیره' : 'ثبت'}</button><button class="btn btn-g" id="c" type="button">انصراف</button></div>
</div></div>`;
}

// The cash / cheque choice; returns the two ways to select, for filling from a record.
function wirePayType($, form) {
  const selectCash = () => {
    form.cash = true;
    form.nonCash = false;
    $('r-cash-flag').checked = true;
    $('r-non-flag').checked = false;
    $('c-cash').classList.add('on');
    $('c-non').classList.remove('on');
    // Cheques already typed stay in the hidden table in case the user switches back.
    $('chk-box').classList.add('hidden');
  };
  const selectNonCash = () => {
    form.nonCash = true;
    form.cash = false;
    $('r-non-flag').checked = true;
    $('r-cash-flag').checked = false;
    $('c-non').classList.add('on');
    $('c-cash').classList.remove('on');
    $('chk-box').classList.remove('hidden');
    if (!$('chks').querySelector('tr')) addCheckRow();
  };
  // A click on the label's text also clicks its radio; selecting twice changes nothing.
  $('c-cash').addEventListener('click', selectCash);
  $('c-non').addEventListener('click', selectNonCash);
  return { selectCash, selectNonCash };
}

function chooseSale($, form, inv) {
  form.chosen = inv;
  const label = invoiceLabel(inv);
  $('r-date').value = textOf(inv.date);
  $('r-no').value = label;
  $('r-total').value = groupDigits(String(inv.total_amount ?? 0));
  $('inv-pick').value = pickedText(label, inv.total_amount);
  updateShares();
}

// An edited receipt's fields, payment kind and cheques as stored.
function fillFromRecord($, form, pay, record) {
  const n = Number(record.total_amount);
  const total = Number.isFinite(n) ? n : 0;
  let number = textOf(record.invoice_no);
  if (!number) number = numberFromDescription(record.description);
  $('r-date').value = textOf(record.date);
  $('r-no').value = number.trim();
  $('r-total').value = total ? groupDigits(String(total)) : '';
  $('inv-pick').value = pickedText((number || 'فاکتور انتخاب‌شده').trim(), total);
  // A receipt stored without its sales invoice is saved back without one (null), rather than
  // pointing it at some other invoice.
  form.chosen = { id: record.sale_id ?? null, date: record.date, total_amount: total, invoice_no: number };
  if (record.is_non_cash === 1 || record.is_non_cash === true || Number(record.non_cash_amount) > 0) pay.selectNonCash();
  else pay.selectCash();
  updateShares();
  if (Array.isArray(record.checks) && record.checks.length) {
    $('chks').replaceChildren();
    for (const chk of record.checks) {
      const c = chk && typeof chk === 'object' ? chk : {};
      addCheckRow(textOf(c.check_no), c.amount ?? 0, textOf(c.check_date) || undefined);
    }
  }
}

// The dialog's fields beside a record, for the conflict view (widgets/conflict-notice.js).
const chequeOf = (no, amount, date) => ({ no: textOf(no).trim(), amount: parseAmount(amount), date: textOf(date).trim() });
const isNonCash = (r) => r.is_non_cash === 1 || r.is_non_cash === true || Number(r.non_cash_amount) > 0;

function receiptMerge($, form, pay, ledger) {
  const saleOf = (id, no, total, date) => ({ id: id ?? null, no: textOf(no).trim(), total: parseAmount(total), date: textOf(date) });
  return {
    fields: [
      {
        key: 'sale',
        label: 'فاکتور فروش',
        mine: () => saleOf(form.chosen?.id, $('r-no').value, $('r-total').value, $('r-date').value),
        theirs: (r) => saleOf(r.sale_id, textOf(r.invoice_no) || numberFromDescription(r.description), String(Number(r.total_amount) || 0), r.date),
        show: (s) => `${s.no || '—'} — ${formatAmount(s.total)} ریال، ${s.date || '—'}`,
        put: (s) => {
          form.chosen = { id: s.id, date: s.date, total_amount: s.total, invoice_no: s.no };
          $('r-date').value = s.date;
          $('r-no').value = s.no;
          $('r-total').value = s.total ? groupDigits(String(s.total)) : '';
          $('inv-pick').value = pickedText(s.no || 'فاکتور انتخاب‌شده', s.total);
          updateShares();
        },
      },
      {
        key: 'pay',
        label: 'نوع دریافت',
        mine: () => (form.nonCash ? 'cheque' : form.cash ? 'cash' : ''),
        theirs: (r) => (isNonCash(r) ? 'cheque' : 'cash'),
        show: (v) => (v === 'cheque' ? 'چک' : v === 'cash' ? 'نقدی' : '—'),
        put: (v) => (v === 'cheque' ? pay.selectNonCash() : pay.selectCash()),
      },
      {
        key: 'checks',
        label: 'چک‌ها',
        mine: () =>
          [...($('chks')?.querySelectorAll('tr') ?? [])]
            .map((tr) => chequeOf(tr.querySelector('.no')?.value, tr.querySelector('.am')?.value, tr.querySelector('.dt')?.value))
            .filter((c) => c.no || c.amount),
        theirs: (r) => (Array.isArray(r.checks) ? r.checks : []).map((c) => chequeOf(c?.check_no, String(c?.amount ?? ''), c?.check_date)),
        show: chequesText,
        put: (list) => {
          $('chks').replaceChildren();
          for (const c of list) addCheckRow(c.no, c.amount, c.date || undefined);
          updateCheckSum();
        },
      },
      textMergeField($, 'description', 'توضیحات', 'r-desc'),
    ],
    adopt: (record) => {
      ledger.marks = saveMarks(record);
    },
  };
}

export function addCheckRow(number = '', amount = '', date) {
  const body = field('chks');
  if (!body) return;
  const tr = document.createElement('tr');
  setHtml(tr, html`<td><input class="inp no" type="text" placeholder="شماره چک"></td><td><input class="inp ltr am" type="text" placeholder="0"></td><td><input class="inp dt" type="text"></td><td><button class="btn btn-d btn-s rm" type="button">×</button></td>`);
  const amountField = tr.querySelector('.am');
  const dateField = tr.querySelector('.dt');
  tr.querySelector('.no').value = textOf(number);
  keepLatinDigits(tr.querySelector('.no'));
  amountField.value = amount === '' || amount === null || amount === undefined ? '' : groupDigits(String(amount));
  dateField.value = date === undefined || date === null ? todayJalali() : textOf(date);
  attachDatePicker(dateField);
  amountField.addEventListener('input', () => {
    filterAmountInput(amountField);
    updateCheckSum();
  });
  tr.querySelector('.rm').onclick = () => {
    tr.remove();
    updateCheckSum();
  };
  body.appendChild(tr);
  updateCheckSum();
}

export function updateCheckSum() {
  const body = field('chks');
  const out = field('chk-sum');
  if (!body || !out) return;
  let sum = 0;
  for (const input of body.querySelectorAll('.am')) sum += parseAmount(input.value);
  out.textContent = formatAmount(sum);
}

export { updateShares };

// `marks` and `reopen` as for the invoice dialog's save.
export async function saveReceipt(cash, nonCash, chosen, id, { marks = {}, reopen, merge } = {}) {
  const date = (field('r-date')?.value ?? '').trim();
  const total = parseAmount(field('r-total')?.value);
  if (!chosen || !date || !(total > 0)) {
    showToast('لطفاً یک فاکتور فروش انتخاب کنید', 'error');
    return;
  }
  if (!cash && !nonCash) {
    showToast('نوع دریافت را انتخاب کنید (نقدی یا غیرنقدی)', 'error');
    return;
  }
  const checks = [];
  if (nonCash) {
    for (const tr of field('chks')?.querySelectorAll('tr') ?? []) {
      const checkNo = (tr.querySelector('.no')?.value ?? '').trim();
      const amount = parseAmount(tr.querySelector('.am')?.value);
      const dateField = tr.querySelector('.dt');
      const typed = readTypedDate(dateField?.value);
      if (checkNo && amount > 0 && typed.error) {
        showToast(typed.error, 'error');
        dateField.focus();
        return;
      }
      if (checkNo && amount > 0) checks.push({ check_no: checkNo, amount, check_date: typed.date });
    }
  }
  const payload = {
    date,
    total_amount: total,
    cash_amount: cash ? total : 0,
    is_non_cash: nonCash,
    non_cash_amount: checks.reduce((s, c) => s + c.amount, 0),
    checks,
    description: (field('r-desc')?.value ?? '').trim(),
    sale_id: chosen.id === undefined ? null : chosen.id,
    invoice_no: field('r-no')?.value ?? '',
    ...marks,
  };
  const editing = id !== undefined && id !== null;
  await submitSave(
    () => (editing ? UpdateRecord('receipt', { ...payload, id }) : CreateReceipt(payload)),
    editing ? 'ذخیره شد' : 'دریافتی ثبت شد',
    { onConflict: reopen && ((result) => showSaveConflict(result, reopen, merge)) },
  );
}
