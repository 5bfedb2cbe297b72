// Invoice dialog: creates and edits purchase invoices ("buy") and sales invoices ("sale").
// The rows on screen are the invoice's lines; the totals are recomputed from them on every
// keystroke.
import { html, trusted, setHtml } from '../core/html.js';
import { CreateInvoice, CreateSale, UpdateRecord } from '../core/host.js';
import { formatAmount, parseAmount, groupDigits, filterAmountInput, keepLatinDigits, toLatinDigits } from '../core/digits.js';
import { todayJalali, readTypedDate } from '../core/jalali.js';
import { showToast, modalContainer } from '../core/ui.js';
import { icon } from '../core/icons.js';
import { textOf } from '../core/texts.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { submitSave } from '../widgets/dialog-save.js';
import { guardDialog, closeGuarded } from '../widgets/dialog-guard.js';
import { enterAddsLine } from '../widgets/line-keys.js';
import { showSaveConflict, textMergeField } from '../widgets/conflict-notice.js';
import { saveMarks } from '../core/ledger.js';
import { trailMarkup, wireTrail } from './record-history.js';
import { keepClosedRecord } from './closed-record.js';
import { partiesOn } from '../core/parties.js';
import { partyChooserMarkup, wirePartyChooser } from '../widgets/party-chooser.js';
import { openPartyDialog } from './party-dialog.js';
import {
  learnFirm, printButtons, rowLineVat, rowVat, settlementField, storedLineVat, settlementOf, updateVatTotals, vatCells, vatHead, vatOn, vatSummary,
  wirePrintButtons, wireVatCells,
} from './invoice-vat.js';

// The chooser of the open dialog, while the server keeps parties: its `id()` goes with the save.
let chooser = null;
import { attachLineProduct, confirmStock, dialogOpened, lineProduct, productsKept } from './invoice-products.js';

const TITLES = {
  buy: { create: 'صدور فاکتور خرید', edit: 'ویرایش فاکتور خرید' },
  sale: { create: 'صدور فاکتور فروش', edit: 'ویرایش فاکتور فروش' },
};

const entityOf = (kind) => (kind === 'sale' ? 'sale' : 'invoice');

const LEADING_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

// Quantity text: commas dropped, the decimal number at the start taken (Persian and
// Arabic-Indic digits read as the digits they are); anything else is 0. A number too large to
// hold counts as 0 as well.
export function readQuantity(value) {
  const m = LEADING_NUMBER.exec(toLatinDigits(value).replace(/,/g, ''));
  if (!m) return 0;
  const n = Number(m[0]);
  return Number.isFinite(n) ? n : 0;
}

// Sums of typed decimals (0.1 + 0.2) carry binary noise; fifteen significant digits hold
// every quantity a user types and drop the noise.
function cleanSum(n) {
  return Number(n.toPrecision(15));
}

const round = (n) => Math.round(n); // halves towards positive infinity

// "شماره:" written into a new sales invoice's description is read back when the record has
// no invoice number of its own.
function numberFromDescription(description) {
  const m = /شماره:\s*([^|]*)/.exec(textOf(description));
  return m ? m[1].trim() : '';
}

function linesBody() {
  return document.getElementById('lines-body');
}

export function openInvoiceForm(kind, record) {
  const box = modalContainer();
  if (!box) return;
  const editing = record !== null && record !== undefined;
  const titles = TITLES[kind] || TITLES.buy;
  setHtml(box, html`<div class="overlay"><div class="modal lg">
<div class="modal-h"><span>${editing ? titles.edit : titles.create}</span><button class="modal-x" id="x" type="button">×</button></div>${editing ? trailMarkup(record) : ''}
<div class="modal-b">
<div class="grid">
<div class="fg"><label for="i-date">تاریخ *</label><input class="inp" id="i-date" type="text"></div>
<div class="fg"><label for="i-no">شماره فاکتور *</label><input class="inp" id="i-no" type="text"></div>
<div class="fg"><label for="i-order">شماره سفارش</label><input class="inp" id="i-order" type="text"></div>${settlementField()}
</div>${partiesOn() ? partyChooserMarkup(kind) : ''}
<div class="bar"><b>محصولات</b><button class="btn btn-g btn-s" id="add-row" type="button">${trusted(icon('plus'))}افزودن ردیف</button></div>
<table class="lines-tbl"><thead><tr><th>نام محصول</th><th class="w100">تعداد</th><th class="w130">فی (ریال)</th><th class="w130">جمع</th>${vatHead()}<th class="w50">حذف</th></tr></thead><tbody id="lines-body"></tbody></table>
<div class="fg mt12"><label for="i-desc">توضیحات</label><textarea class="inp" id="i-desc" rows="2"></textarea></div>
<div class="sum"><div><div class="k">جمع تعداد</div><div class="v" id="i-qty">۰</div></div><div><div class="k">مبلغ کل (ریال)</div><div class="v" id="i-sum">۰</div></div>${vatSummary()}</div>
</div>
<div class="modal-f"><button class="btn btn-p" id="save" type="button">${editing ? 'ذخیره تغییرات' : 'ثبت فاکتور'}</button>${printButtons(kind, editing)}<button class="btn btn-g" id="c" type="button">انصراف</button></div>
</div></div>`);

  const $ = (id) => box.querySelector(`#${id}`);
  if (editing) wireTrail(box, entityOf(kind), record);
  const dateField = $('i-date');
  dateField.value = (editing && textOf(record.date)) || todayJalali();
  $('i-desc').value = editing ? textOf(record.description) : '';
  keepLatinDigits($('i-no'));
  keepLatinDigits($('i-order'));

  $('x').onclick = () => closeGuarded();
  $('c').onclick = () => closeGuarded();
  attachDatePicker(dateField);
  $('add-row').onclick = () => addLineRow();
  enterAddsLine($('lines-body'), { last: '.pr', first: '.p', add: () => addLineRow() });
  // Made once, so that every retry of this dialog's save carries the same marks.
  const ledger = { marks: saveMarks(record), reopen: (current) => openInvoiceForm(kind, current), before: record?.lines };
  ledger.merge = invoiceMerge(ledger);
  dialogOpened();
  $('save').onclick = () => saveInvoice(kind, editing ? record.id : undefined, ledger);

  chooser = partiesOn()
    ? wirePartyChooser(box, kind, editing ? record.party_id : null, (name, pick) =>
        openPartyDialog(null, { kind: kind === 'sale' ? 'customer' : 'supplier', name, onSaved: (party) => party && pick(party) }))
    : null;
  if (vatOn()) {
    learnFirm();
    if (editing && $('i-settle')) $('i-settle').value = textOf(record.settlement);
    if (editing) wirePrintButtons(box, record);
  }
  if (editing) fillForEdit(record, $);
  else addLineRow();
  guardDialog(box);
  if (editing) keepClosedRecord(box, record);
}

function fillForEdit(record, $) {
  let no = textOf(record.invoice_no);
  if (!no && record.description) no = numberFromDescription(record.description);
  if (no) $('i-no').value = no;
  if (textOf(record.order_no)) $('i-order').value = textOf(record.order_no);

  if (Array.isArray(record.lines) && record.lines.length) {
    for (const line of record.lines) {
      const l = line && typeof line === 'object' ? line : {};
      // The stored quantity is shown as it is, so saving an untouched invoice keeps it.
      const q = Number(l.quantity);
      const quantity = Number.isFinite(q) && q !== 0 ? q : 1;
      let price = '';
      if (l.unit_price !== null && l.unit_price !== undefined) {
        const p = Number(l.unit_price);
        price = groupDigits(String(Number.isFinite(p) ? round(p) : 0));
      }
      addLineRow(textOf(l.product_name), String(quantity), price, l);
    }
  } else {
    const total = Number(record.total_amount);
    const price = Number.isFinite(total) && round(total) !== 0 ? groupDigits(String(round(total))) : '';
    addLineRow('قلم فاکتور', '1', price);
  }
  updateInvoiceTotals();
}

// `stored`: the stored line, whose product, discount and rate the dialog shows where the server keeps them.
export function addLineRow(name = '', quantity = '1', price = '', stored = null) {
  const body = linesBody();
  if (!body) return;
  const tr = document.createElement('tr');
  setHtml(tr, html`<td><input class="inp p" type="text" placeholder="نام محصول"></td><td><input class="inp ltr q" type="text"></td><td><input class="inp ltr pr" type="text" placeholder="0"></td><td><input class="inp ltr t" type="text" readonly></td>${vatCells()}<td><button class="btn btn-d btn-s rm" type="button">×</button></td>`);
  const nameField = tr.querySelector('.p');
  const qtyField = tr.querySelector('.q');
  const priceField = tr.querySelector('.pr');
  const totalField = tr.querySelector('.t');
  nameField.value = textOf(name);
  qtyField.value = textOf(quantity);
  priceField.value = textOf(price);
  totalField.value = '0';
  totalField.tabIndex = -1; // worked out, never typed: not a stop of Tab
  attachLineProduct(nameField, stored?.product_id);

  const recompute = () => {
    const line = round(readQuantity(qtyField.value) * parseAmount(priceField.value));
    totalField.value = groupDigits(String(line));
    rowVat(tr, line);
    updateInvoiceTotals();
  };
  wireVatCells(tr, stored, () => recompute());
  keepLatinDigits(qtyField);
  qtyField.addEventListener('input', recompute);
  priceField.addEventListener('input', () => {
    filterAmountInput(priceField);
    recompute();
  });
  tr.querySelector('.rm').onclick = () => {
    if (body.querySelectorAll('tr').length <= 1) return;
    tr.remove();
    updateInvoiceTotals();
  };
  body.appendChild(tr);
  recompute();
}

export function updateInvoiceTotals() {
  const body = linesBody();
  if (!body) return;
  let qty = 0;
  let sum = 0;
  for (const tr of body.querySelectorAll('tr')) {
    qty += readQuantity(tr.querySelector('.q')?.value);
    sum += parseAmount(tr.querySelector('.t')?.value);
  }
  const qtyOut = document.getElementById('i-qty');
  const sumOut = document.getElementById('i-sum');
  if (qtyOut) qtyOut.textContent = formatAmount(round(qty));
  if (sumOut) sumOut.textContent = formatAmount(sum);
  updateVatTotals(body, sum);
}

// The lines that will be sent: a name, a quantity above 0 and a price above 0. Each quantity
// goes as typed, so the stored total always matches its lines.
function collectLines() {
  const lines = [];
  const body = linesBody();
  if (!body) return lines;
  for (const tr of body.querySelectorAll('tr')) {
    const nameField = tr.querySelector('.p');
    const name = (nameField?.value ?? '').trim();
    const quantity = readQuantity(tr.querySelector('.q')?.value);
    const price = parseAmount(tr.querySelector('.pr')?.value);
    if (!name || !(quantity > 0) || !(price > 0)) continue;
    const lineTotal = round(quantity * price);
    lines.push({
      product_name: name,
      quantity,
      unit_price: price,
      line_total: lineTotal,
      ...lineProduct(nameField),
      ...rowVat(tr, lineTotal),
    });
  }
  return lines;
}

// A product line as the conflict view compares it: name, quantity, price, and where the server
// keeps them its product, discount and rate, so that taking or merging the other desk's lines
// keeps them too.
function lineOf(name, quantity, price, kept = {}) {
  return { name: textOf(name).trim(), quantity: readQuantity(quantity), price: parseAmount(price), ...kept };
}

const blankLine = (l) => !l.name && !l.price && (l.quantity === 1 || !l.quantity);

function linesOnScreen() {
  return [...(linesBody()?.querySelectorAll('tr') ?? [])]
    .map((tr) => {
      const nameField = tr.querySelector('.p');
      return lineOf(nameField?.value, tr.querySelector('.q')?.value, tr.querySelector('.pr')?.value, {
        ...lineProduct(nameField),
        ...rowLineVat(tr),
      });
    })
    .filter((l) => !blankLine(l));
}

function storedLine(l) {
  const kept = productsKept() ? { product_id: l?.product_id != null ? Number(l.product_id) : null } : {};
  return lineOf(l?.product_name, String(l?.quantity ?? ''), String(round(Number(l?.unit_price) || 0)), { ...kept, ...storedLineVat(l) });
}

function lineShown(l) {
  const base = `${l.name || '—'} × ${formatAmount(l.quantity)} × ${formatAmount(l.price)}`;
  if (l.vat_rate === undefined) return base;
  return `${base}${l.discount ? ` − ${formatAmount(l.discount)}` : ''} (${formatAmount(l.vat_rate)}٪)`;
}

function linesShown(lines) {
  if (!lines.length) return '—';
  return lines.map(lineShown).join('؛ ');
}

// A compared line back into a row: the row takes its product, discount and rate as a stored
// line's.
function putLines(lines) {
  const body = linesBody();
  if (!body) return;
  body.replaceChildren();
  for (const { name, quantity, price, ...kept } of lines) addLineRow(name, String(quantity), price ? groupDigits(String(price)) : '', kept);
  if (!lines.length) addLineRow();
  updateInvoiceTotals();
}

// The dialog's fields beside a record, for the conflict view (widgets/conflict-notice.js).
function invoiceMerge(ledger) {
  const el = (id) => document.getElementById(id);
  const textField = (key, label, id, theirs) => textMergeField(el, key, label, id, theirs);
  return {
    fields: [
      textField('date', 'تاریخ', 'i-date'),
      textField('invoice_no', 'شماره فاکتور', 'i-no', (r) => textOf(r.invoice_no) || numberFromDescription(r.description)),
      textField('order_no', 'شماره سفارش', 'i-order'),
      {
        key: 'lines',
        label: 'محصولات',
        mine: linesOnScreen,
        theirs: (r) => (Array.isArray(r.lines) ? r.lines : []).map(storedLine),
        show: linesShown,
        put: putLines,
      },
      textField('description', 'توضیحات', 'i-desc'),
    ],
    adopt: (record) => {
      ledger.marks = saveMarks(record);
    },
  };
}

// `marks`: the version the dialog opened, or the request id of a new record (core/ledger.js);
// `reopen(record)`: opens the record as the server now has it, after a refused stale save.
export async function saveInvoice(kind, id, { marks = {}, reopen, merge, before } = {}) {
  const value = (fieldId) => document.getElementById(fieldId)?.value ?? '';
  const invoiceNo = value('i-no').trim();
  // A date typed and saved at once (Ctrl+S in the field) is read as the field would take it.
  const typed = readTypedDate(value('i-date'));
  const date = typed.date ?? value('i-date').trim();
  if (!date || !invoiceNo) {
    showToast('تاریخ و شماره الزامی است', 'error');
    return;
  }
  if (typed.error) {
    showToast(typed.error, 'error');
    document.getElementById('i-date')?.focus();
    return;
  }
  const lines = collectLines();
  if (!lines.length) {
    showToast('حداقل یک محصول وارد کنید', 'error');
    return;
  }
  if (!(await confirmStock(kind, lines, before))) return;
  const description = value('i-desc').trim();
  const payload = {
    invoice_no: invoiceNo,
    order_no: value('i-order').trim(),
    date,
    description,
    lines,
    total_amount: lines.reduce((s, l) => s + l.line_total, 0),
    total_qty: cleanSum(lines.reduce((s, l) => s + l.quantity, 0)),
  };
  // Sent only where the server keeps parties; an edit that sends none keeps the stored one.
  const party = chooser && document.getElementById('i-party') ? { party_id: chooser.id() } : {};
  Object.assign(payload, party);
  const settlement = settlementOf(document);
  Object.assign(payload, settlement);

  const editing = id !== undefined && id !== null;
  let call;
  if (editing) {
    call = () => UpdateRecord(entityOf(kind), { ...payload, id, ...marks });
  } else if (kind === 'sale') {
    // The number travels inside the description too: the sales record keeps no number of its own.
    const sale = {
      date,
      description: `${description ? `${description} | ` : ''}شماره: ${invoiceNo}`,
      lines,
      total_amount: payload.total_amount,
      invoice_no: invoiceNo,
      ...party,
      ...settlement,
      ...marks,
    };
    call = () => CreateSale(sale);
  } else {
    call = () => CreateInvoice({ ...payload, ...marks });
  }

  await submitSave(call, editing ? 'ذخیره شد' : 'ثبت شد', {
    onConflict: reopen && ((result) => showSaveConflict(result, reopen, merge)),
  });
}
