// The receipt dialog where the server keeps payments: the money that came against one sales
// invoice, on its own date, as much as the invoice still owes by default and never more, in
// cash and cheques together, their sum shown against the amount; the partners' shares split the
// amount received.
import { html, trusted, setHtml } from '../core/html.js';
import { CreateReceipt, ListSaleBalances, UpdateRecord } from '../core/host.js';
import { filterAmountInput, formatAmount, groupDigits, parseAmount } from '../core/digits.js';
import { readTypedDate, todayJalali } from '../core/jalali.js';
import { showToast, modalContainer } from '../core/ui.js';
import { icon } from '../core/icons.js';
import { textOf } from '../core/texts.js';
import { saveMarks, isConflict } from '../core/ledger.js';
import { NO_SALE, overOwed, owedFor, receiptFault, receiptSums } from '../core/receipt-money.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { submitSave } from '../widgets/dialog-save.js';
import { guardDialog, closeGuarded, dialogChanged } from '../widgets/dialog-guard.js';
import { pickSaleInvoice, invoiceLabel } from '../widgets/sale-chooser.js';
import { amountMergeField, chequesText, showSaveConflict, textMergeField } from '../widgets/conflict-notice.js';
import { trailMarkup, wireTrail } from './record-history.js';
import { keepClosedRecord } from './closed-record.js';
import { numberFromDescription, pickedText, updateShares } from './receipt-common.js';
import {
  addChequeRow, chequeTableMarkup, readChequeRows, storedCheque, typedCheques, typedChequeSum, wireChequeKeys,
} from './receipt-cheques.js';

export const NO_DATE = 'تاریخ دریافت را بنویسید.';

function markup(record, editing) {
  return html`<div class="overlay"><div class="modal lg">
<div class="modal-h"><span>${editing ? 'ویرایش دریافتی' : 'ثبت دریافتی'}</span><button class="modal-x" id="x" type="button">×</button></div>${editing ? trailMarkup(record) : ''}
<div class="modal-b">
<div class="fg mb12"><label for="inv-pick">فاکتور فروش *</label><input class="inp" id="inv-pick" type="text" readonly placeholder="کلیک برای انتخاب فاکتور فروش..."></div>
<div class="grid">
<div class="fg"><label for="r-date">تاریخ فاکتور</label><input class="inp" id="r-date" type="text" readonly></div>
<div class="fg"><label for="r-no">شماره فاکتور</label><input class="inp" id="r-no" type="text" readonly></div>
<div class="fg"><label for="r-total">مبلغ فاکتور (ریال)</label><input class="inp ltr" id="r-total" type="text" readonly></div>
<div class="fg"><label for="r-owed">${editing ? 'ماندهٔ فاکتور بدون این دریافتی' : 'ماندهٔ فاکتور (ریال)'}</label><input class="inp ltr" id="r-owed" type="text" readonly></div>
</div>
<div class="grid mt12">
<div class="fg"><label for="r-day">تاریخ دریافت *</label><input class="inp" id="r-day" type="text"></div>
<div class="fg"><label for="r-amount">مبلغ دریافتی (ریال) *</label><input class="inp ltr" id="r-amount" type="text" placeholder="0"></div>
<div class="fg"><label for="r-cash">نقدی (ریال)</label><input class="inp ltr" id="r-cash" type="text" placeholder="0"></div>
</div>
<p class="closed-note hidden" id="r-over" role="alert"></p>
<div class="bar chk-bar"><b>چک‌ها</b><button class="btn btn-g btn-s" id="add-chk" type="button">${trusted(icon('plus'))}افزودن چک</button></div>
${chequeTableMarkup()}
<div class="sum" id="r-sums"><div><div class="k">نقدی</div><div class="v" id="cash-sum">۰</div></div><div><div class="k">جمع چک</div><div class="v" id="chk-sum">۰</div></div><div><div class="k">جمع نقد و چک</div><div class="v" id="got-sum">۰</div></div><div><div class="k">مانده تا مبلغ دریافتی</div><div class="v" id="gap">۰</div></div></div>
<div class="sum"><div class="lock"><div class="k">سهم زلماوی ۵۰٪</div><div class="v" id="sh1">۰</div></div><div class="lock"><div class="k">سهم دارمیک ۵۰٪</div><div class="v" id="sh2">۰</div></div></div>
<div class="fg mt12"><label for="r-desc">توضیحات</label><textarea class="inp" id="r-desc" rows="2"></textarea></div>
</div>
<div class="modal-f"><button class="btn btn-p" id="save" type="button">${editing ? 'ذخیره' : 'ثبت'}</button><button class="btn btn-g" id="c" type="button">انصراف</button></div>
</div></div>`;
}

// What each sales invoice still owes, as the server counts it now; null when it cannot say.
async function balanceOf(saleId) {
  if (saleId === null || saleId === undefined) return null;
  try {
    const result = await ListSaleBalances({});
    if (result?.success !== true || !Array.isArray(result.data)) return null;
    return result.data.find((b) => b && Number(b.sale_id) === Number(saleId)) ?? null;
  } catch {
    return null;
  }
}

export function openMoneyReceipt(record) {
  const box = modalContainer();
  if (!box) return;
  const editing = record !== null && record !== undefined;
  setHtml(box, markup(record, editing));
  const $ = (id) => box.querySelector(`#${id}`);
  if (editing) wireTrail(box, 'receipt', record);

  // The dialog's own state; it dies with the dialog. `owed`: what this receipt may take, null
  // while unknown; `amountTyped`: the amount is the user's, no longer the remainder put there.
  const form = { chosen: null, owed: null, amountTyped: editing, stored: editing ? record : null, asked: 0 };
  const view = wireFigures(box, $, form);
  $('x').onclick = () => closeGuarded();
  $('c').onclick = () => closeGuarded();
  wirePicker($, form, view);
  const body = $('chks');
  const addRow = (cheque) => addChequeRow(body, cheque, view.redraw);
  $('add-chk').onclick = () => addRow();
  wireChequeKeys(body, () => addRow());
  $('r-day').value = editing ? textOf(record.date) : todayJalali();
  attachDatePicker($('r-day'));
  $('r-desc').value = editing ? textOf(record.description) : '';
  if (editing) fillFromRecord($, form, view, record, addRow);
  else addRow();
  view.redraw();

  const ledger = { marks: saveMarks(record), reopen: (current) => openMoneyReceipt(current) };
  ledger.merge = receiptMerge($, form, view, ledger, addRow);
  $('save').onclick = () => saveMoneyReceipt($, form, view, editing ? record.id : undefined, ledger);
  guardDialog(box);
  if (editing) keepClosedRecord(box, record);
}

// The figures under the fields: the cash, the cheques, their sum and what is left of the amount,
// the note when the amount is past what the invoice owes, and the shares of the amount.
function wireFigures(box, $, form) {
  const redraw = () => {
    const amount = parseAmount($('r-amount').value);
    const cash = parseAmount($('r-cash').value);
    const cheques = typedChequeSum($('chks'));
    const { sum } = receiptSums(cash, [{ amount: cheques }]);
    $('cash-sum').textContent = formatAmount(cash);
    $('chk-sum').textContent = formatAmount(cheques);
    $('got-sum').textContent = formatAmount(sum);
    $('gap').textContent = formatAmount(amount - sum);
    $('gap').classList.toggle('off', amount !== sum);
    const over = form.owed !== null && amount > form.owed;
    $('r-over').textContent = over ? overOwed(form.owed) : '';
    $('r-over').classList.toggle('hidden', !over);
    $('r-amount').classList.toggle('bad', over);
  };
  const amountChanged = () => {
    redraw();
    updateShares('r-amount');
  };
  $('r-amount').addEventListener('input', () => {
    filterAmountInput($('r-amount'));
    form.amountTyped = true;
    amountChanged();
  });
  $('r-cash').addEventListener('input', () => {
    filterAmountInput($('r-cash'));
    redraw();
  });
  // What the receipt may take, once the server said; the amount follows it until one is typed.
  const showOwed = (owed) => {
    form.owed = owed;
    $('r-owed').value = owed === null ? '' : groupDigits(String(owed));
    if (!form.amountTyped && owed !== null) {
      $('r-amount').value = owed > 0 ? groupDigits(String(owed)) : '';
      amountChanged();
    } else redraw();
  };
  // Asks for the invoice's balance; only the latest question may answer.
  const askOwed = async () => {
    const asked = ++form.asked;
    const saleId = form.chosen?.id;
    const balance = await balanceOf(saleId);
    if (asked !== form.asked || !balance) return;
    // The server's figures are no typing: a dialog left as it opened still closes without asking.
    const untouched = !dialogChanged(box);
    // The invoice as it is now: its number and payable may have changed since it was listed.
    showSale($, { ...balance, invoice_no: textOf(balance.invoice_no) || form.chosen?.invoice_no });
    showOwed(owedFor(balance.remainder, form.stored, saleId));
    if (untouched) guardDialog(box);
  };
  return { redraw, showOwed, askOwed, amountChanged };
}

function wirePicker($, form, view) {
  const pick = $('inv-pick');
  pick.onclick = () =>
    pickSaleInvoice((inv) => {
      chooseSale($, form, view, inv);
      pick.focus();
    });
  // Read-only, but the way to the chooser: a stop of Tab, opened by Enter, Space or Down.
  pick.tabIndex = 0;
  pick.addEventListener('keydown', (ev) => {
    if (!['Enter', ' ', 'ArrowDown'].includes(ev.key) || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    ev.preventDefault();
    pick.click();
  });
}

function showSale($, sale) {
  const total = Number(sale.payable ?? sale.total_amount) || 0;
  $('r-date').value = textOf(sale.date);
  $('r-no').value = textOf(sale.invoice_no);
  $('r-total').value = total ? groupDigits(String(total)) : '';
  $('inv-pick').value = pickedText(textOf(sale.invoice_no).trim() || 'فاکتور انتخاب‌شده', total);
}

function chooseSale($, form, view, inv) {
  const label = invoiceLabel(inv);
  form.chosen = { id: inv.id, invoice_no: label, date: inv.date, total_amount: inv.payable ?? inv.total_amount };
  showSale($, form.chosen);
  // Another invoice: what it owes is not known until the server says.
  $('r-owed').value = '';
  form.owed = null;
  if (!form.amountTyped) $('r-amount').value = '';
  view.redraw();
  view.askOwed();
}

// An edited receipt as stored: its invoice by its current number and what it still owes, its own
// date, amount, cash and cheques.
function fillFromRecord($, form, view, record, addRow) {
  const number = (textOf(record.invoice_no) || numberFromDescription(record.description)).trim();
  form.chosen = { id: record.sale_id ?? null, invoice_no: number, date: '', total_amount: record.sale_total ?? '' };
  $('r-no').value = number;
  $('inv-pick').value = pickedText(number || 'فاکتور انتخاب‌شده', record.total_amount);
  $('r-amount').value = Number(record.total_amount) > 0 ? groupDigits(String(Number(record.total_amount))) : '';
  $('r-cash').value = Number(record.cash_amount) > 0 ? groupDigits(String(Number(record.cash_amount))) : '';
  for (const c of Array.isArray(record.checks) ? record.checks : []) addRow(c && typeof c === 'object' ? c : {});
  if (!$('chks').querySelector('tr')) addRow();
  // What the row said the invoice owed, until the server's fresh balance comes.
  if (record.sale_remainder !== undefined && record.sale_remainder !== null) {
    view.showOwed(owedFor(record.sale_remainder, record, record.sale_id));
  }
  updateShares('r-amount');
  view.askOwed();
}

// The dialog's fields beside a record, for the conflict view (widgets/conflict-notice.js).
function receiptMerge($, form, view, ledger, addRow) {
  const amountField = (key, label, id) => amountMergeField($, key, label, id, () => view.amountChanged());
  const textField = (key, label, id) => textMergeField($, key, label, id);
  return {
    fields: [
      {
        key: 'sale',
        label: 'فاکتور فروش',
        mine: () => ({ id: form.chosen?.id ?? null, no: $('r-no').value.trim() }),
        theirs: (r) => ({ id: r.sale_id ?? null, no: textOf(r.invoice_no).trim() }),
        show: (s) => s.no || '—',
        put: (s) => {
          form.chosen = { id: s.id, invoice_no: s.no, date: '', total_amount: '' };
          $('r-no').value = s.no;
          $('inv-pick').value = pickedText(s.no || 'فاکتور انتخاب‌شده', parseAmount($('r-amount').value));
          view.askOwed();
        },
      },
      textField('date', 'تاریخ دریافت', 'r-day'),
      amountField('total_amount', 'مبلغ دریافتی', 'r-amount'),
      amountField('cash_amount', 'نقدی', 'r-cash'),
      {
        key: 'checks',
        label: 'چک‌ها',
        mine: () => typedCheques($('chks')),
        theirs: (r) => (Array.isArray(r.checks) ? r.checks : []).map(storedCheque),
        show: chequesText,
        put: (list) => {
          $('chks').replaceChildren();
          for (const c of list) addRow({ check_no: c.no, amount: c.amount, check_date: c.date, bank: c.bank, sayad_id: c.sayad, drawer: c.drawer });
          if (!list.length) addRow();
        },
      },
      textField('description', 'توضیحات', 'r-desc'),
    ],
    adopt: (now) => {
      ledger.marks = saveMarks(now);
      form.stored = now;
    },
  };
}

// Checks what was typed, says the first fault and puts focus on its field, or sends it.
async function saveMoneyReceipt($, form, view, id, { marks = {}, reopen, merge } = {}) {
  const refuse = (text, field) => {
    showToast(text, 'error');
    field?.focus();
  };
  if (!form.chosen) return refuse(NO_SALE, $('inv-pick'));
  const day = readTypedDate($('r-day').value);
  if (day.error || !day.date) return refuse(day.error ?? NO_DATE, $('r-day'));
  const rows = readChequeRows($('chks'));
  if (rows.fault) return refuse(rows.fault, rows.field);
  const amount = parseAmount($('r-amount').value);
  const cash = parseAmount($('r-cash').value);
  const fault = receiptFault({ amount, cash, cheques: rows.cheques, owed: form.owed });
  if (fault) return refuse(fault, amount > 0 && (form.owed === null || amount <= form.owed) ? $('r-cash') : $('r-amount'));
  const { cheques: nonCash } = receiptSums(cash, rows.cheques);
  const payload = {
    sale_id: form.chosen.id ?? null,
    date: day.date,
    description: $('r-desc').value.trim(),
    cash_amount: cash,
    non_cash_amount: nonCash,
    total_amount: amount,
    is_non_cash: rows.cheques.length > 0,
    checks: rows.cheques,
    // The server reads the invoice's number by its id; sent as well for a server that still
    // asks for it.
    invoice_no: $('r-no').value.trim(),
    ...marks,
  };
  const editing = id !== undefined && id !== null;
  await submitSave(
    async () => {
      const result = await (editing ? UpdateRecord('receipt', { ...payload, id }) : CreateReceipt(payload));
      // Refused: what the invoice owes may have moved since the dialog asked (another receipt).
      if (result?.success !== true && !isConflict(result)) view.askOwed();
      return result;
    },
    editing ? 'ذخیره شد' : 'دریافتی ثبت شد',
    { onConflict: reopen && ((result) => showSaveConflict(result, reopen, merge)) },
  );
}
