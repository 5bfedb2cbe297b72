// The invoice dialog's VAT, only where the server's sign-in listed vat: each line's discount,
// rate (the firm's for a new line, 0 for exempt goods) and VAT by the server's rule; the sum,
// the discounts, the VAT and the payable; the settlement; and, for a saved sales invoice, its
// printout in the official form in A4 or A5, and its PDF saved by the host.
import { hasFeature } from '../core/features.js';
import { formatAmount, filterAmountInput, groupDigits, keepLatinDigits, parseAmount, toLatinDigits } from '../core/digits.js';
import { html } from '../core/html.js';
import { GetFirm, GetRecord, SaveInvoicePdf } from '../core/host.js';
import { partiesOn } from '../core/parties.js';
import { PLACE_TOAST_MS, showToast } from '../core/ui.js';
import { DEFAULT_VAT_RATE, SETTLEMENTS, lineVat } from '../core/vat.js';
import { PAPER_SIZES, salesInvoiceDocument } from './sales-invoice-print.js';
import { withProductDetails } from './invoice-products.js';

export const vatOn = () => hasFeature('vat');

let firm = null; // the firm's particulars, read once a dialog opens

// The firm's rate for new lines and its particulars for the printout; asked for at each dialog.
export async function learnFirm() {
  try {
    const r = await GetFirm();
    if (r?.success === true && r.data) firm = r.data;
  } catch {
    // Without an answer a new line takes the default rate.
  }
  return firm;
}
const firmRate = () => (Number.isInteger(Number(firm?.vat_rate)) ? Number(firm.vat_rate) : DEFAULT_VAT_RATE);

export const vatHead = () =>
  vatOn() ? html`<th class="w100">تخفیف</th><th class="w50">نرخ ٪</th><th class="w100">مالیات</th>` : '';

export const vatCells = () =>
  vatOn() ? html`<td><input class="inp ltr dc" type="text" placeholder="0"></td><td><input class="inp ltr vr" type="text"></td><td><input class="inp ltr vt" type="text" readonly></td>` : '';

// Fills a new row's VAT fields (`line`: the stored line, or none for a new one) and has them
// work the row out again as they change.
export function wireVatCells(tr, line, recompute) {
  if (!vatOn()) return;
  const discount = tr.querySelector('.dc'), rate = tr.querySelector('.vr'), vat = tr.querySelector('.vt');
  discount.value = line?.discount ? groupDigits(String(line.discount)) : '';
  rate.value = String(line && line.vat_rate !== undefined ? Number(line.vat_rate) || 0 : firmRate());
  vat.tabIndex = -1;
  keepLatinDigits(rate);
  discount.addEventListener('input', () => {
    filterAmountInput(discount);
    recompute();
  });
  rate.addEventListener('input', recompute);
}

const rateOf = (tr) => {
  const n = Number(toLatinDigits(tr.querySelector('.vr')?.value ?? '').trim() || 0);
  return Number.isInteger(n) && n >= 0 && n <= 100 ? n : 0;
};

// A line's discount and rate as its row shows them, for the conflict view's comparison and its
// merge: `stored` a stored line (its rate the firm's when it names none), or a row on screen.
// {} without vat, so the lines compare as specified.
export function storedLineVat(stored) {
  if (!vatOn()) return {};
  const l = stored && typeof stored === 'object' ? stored : {};
  return {
    discount: Math.max(0, Math.trunc(Number(l.discount) || 0)),
    vat_rate: l.vat_rate !== undefined ? Number(l.vat_rate) || 0 : firmRate(),
  };
}
export function rowLineVat(tr) {
  if (!vatOn()) return {};
  return { discount: parseAmount(tr.querySelector('.dc')?.value), vat_rate: rateOf(tr) };
}

// A row's discount, rate and VAT for `lineTotal`, shown in the row.
export function rowVat(tr, lineTotal) {
  if (!vatOn()) return {};
  const discount = Math.min(parseAmount(tr.querySelector('.dc')?.value), lineTotal);
  const vat_rate = rateOf(tr);
  const vat_amount = lineVat(lineTotal - discount, vat_rate);
  const out = tr.querySelector('.vt');
  if (out) out.value = groupDigits(String(vat_amount));
  return { discount, vat_rate, vat_amount };
}

export const vatSummary = () =>
  vatOn()
    ? html`<div><div class="k">تخفیف (ریال)</div><div class="v" id="i-disc">۰</div></div><div><div class="k">مالیات بر ارزش افزوده (ریال)</div><div class="v" id="i-vat">۰</div></div><div><div class="k">قابل پرداخت (ریال)</div><div class="v" id="i-pay">۰</div></div>`
    : '';

export function updateVatTotals(body, sum) {
  if (!vatOn() || !body) return;
  let discounts = 0, vats = 0;
  for (const tr of body.querySelectorAll('tr')) {
    discounts += Math.min(parseAmount(tr.querySelector('.dc')?.value), parseAmount(tr.querySelector('.t')?.value));
    vats += parseAmount(tr.querySelector('.vt')?.value);
  }
  const put = (id, n) => {
    const el = document.getElementById(id);
    if (el) el.textContent = formatAmount(n);
  };
  put('i-disc', discounts);
  put('i-vat', vats);
  put('i-pay', sum - discounts + vats);
}

export const settlementField = () =>
  vatOn()
    ? html`<div class="fg"><label for="i-settle">نحوهٔ تسویه</label><select class="inp" id="i-settle"><option value="">—</option>${SETTLEMENTS.map(
        (s) => html`<option value="${s.code}">${s.label}</option>`,
      )}</select></div>`
    : '';

// What the payload adds: the settlement, when the field is there.
export function settlementOf(box) {
  const field = box?.querySelector('#i-settle');
  return field ? { settlement: field.value } : {};
}

export const printButtons = (kind, editing) =>
  vatOn() && kind === 'sale' && editing
    ? [
        ...PAPER_SIZES.map((size) => html`<button class="btn btn-g" id="print-${size}" type="button">چاپ صورتحساب ${size}</button>`),
        html`<button class="btn btn-g" id="save-pdf" type="button">ذخیرهٔ PDF</button>`,
      ]
    : '';

// The buyer's particulars: the invoice's party when the server keeps parties, else none.
async function buyerOf(sale) {
  if (!partiesOn() || !sale?.party_id) return null;
  try {
    const r = await GetRecord('party', sale.party_id);
    return r?.success === true ? r.data : null;
  } catch {
    return null;
  }
}

async function invoiceDocument(sale, size) {
  const seller = firm ?? (await learnFirm());
  return salesInvoiceDocument({ sale: await withProductDetails(sale), firm: seller, buyer: await buyerOf(sale), size });
}

// Writes the sales invoice into a print window of its own and prints it.
export async function printSalesInvoice(sale, size = 'A4') {
  const w = window.open('', '_blank', 'width=900,height=700');
  if (!w) {
    showToast('پنجرهٔ چاپ باز نشد', 'error');
    return null;
  }
  const doc = await invoiceDocument(sale, size);
  w.document.open();
  w.document.write(doc);
  w.document.close();
  setTimeout(() => w.print(), 300);
  return w;
}

// The same document as a PDF in the user's documents folder, opened by the host; the toast says
// where it lies (and that it did not open, when nothing opened it).
export async function saveSalesInvoicePdf(sale, size = 'A4') {
  const doc = await invoiceDocument(sale, size);
  let r;
  try {
    r = await SaveInvoicePdf(doc, String(sale?.invoice_no ?? ''), size);
  } catch {
    r = null;
  }
  const kind = r?.success === true && r.opened === true ? 'success' : 'error';
  showToast(r?.message || 'خطا در ساخت فایل PDF صورتحساب', kind, r?.success === true ? PLACE_TOAST_MS : undefined);
  return r;
}

export function wirePrintButtons(box, sale) {
  for (const size of PAPER_SIZES) {
    const b = box.querySelector(`#print-${size}`);
    if (b) b.onclick = () => printSalesInvoice(sale, size).catch((err) => console.error(err));
  }
  const pdf = box.querySelector('#save-pdf');
  if (pdf) {
    // One save at a time: the button waits for the host's answer.
    pdf.onclick = () => {
      pdf.disabled = true;
      saveSalesInvoicePdf(sale)
        .catch((err) => console.error(err))
        .finally(() => {
          pdf.disabled = false;
        });
    };
  }
}

