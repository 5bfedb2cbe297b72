// Record lists: purchase invoices, receipts and sales invoices. Each page draws its cached
// list at once, then replaces it with the server's fresh list; the live filter redraws the
// rows from the cache on every keystroke.
import { state } from './state.js';
import { html, trusted, setHtml } from './html.js';
import { ListInvoices, ListReceipts, GetReport, GetRecord, DeleteRecord } from './host.js';
import { toPersianDigits, formatAmount } from './digits.js';
import { showToast, closeModals, modalContainer } from './ui.js';
import { icon } from './icons.js';
import { loadPage } from './shell.js';
import { openInvoiceForm } from './invoice-dialog.js';
import { openReceiptForm } from './receipt-dialog.js';

// Per page key: frame texts, the entity name the row buttons act on, the cache field and the
// record fields the live filter looks at.
export const LIST_PAGES = {
  invoice: {
    title: 'فاکتور خرید',
    subtitle: 'فاکتورهای خرید ثبتشده',
    columns: ['شماره فاکتور', 'تاریخ', 'شماره سفارش', 'مبلغ کل (ریال)', 'عملیات'],
    count: 5,
    entity: 'invoice',
    cache: 'inv',
    filterFields: ['invoice_no', 'order_no', 'date'],
  },
  receipt: {
    title: 'دریافتیها',
    subtitle: 'نقدی و چک',
    columns: ['تاریخ', 'مبلغ کل', 'نقدی', 'غیرنقدی', 'سهم زلماوی', 'سهم دارمیک', 'عملیات'],
    count: 7,
    entity: 'receipt',
    cache: 'rec',
    filterFields: ['date', 'total_amount'],
  },
  sales: {
    title: 'فاکتور فروش',
    subtitle: 'فروش به ژوبانی',
    columns: ['تاریخ', 'مبلغ کل (ریال)', 'توضیحات', 'عملیات'],
    count: 4,
    entity: 'sale',
    cache: 'sale',
    filterFields: ['date', 'description'],
  },
};

const DASH = '—';

export function listPageFrame(title, subtitle, columns, count) {
  return html`<div class="page-top"><div><h1>${title}</h1><p>${subtitle}</p></div></div>
<div class="card">
<div class="card-h"><span>لیست</span><div class="row"><input class="filter-inp" id="live-filter" type="text" placeholder="جستجوی لحظهای..." value="${state.filter || ''}"><span class="badge" id="cnt">۰ مورد</span></div></div>
<div class="tbl-wrap"><table class="tbl"><thead><tr>${columns.map((c) => html`<th>${c}</th>`)}</tr></thead><tbody id="tb">${fullRow(count, 'در حال بارگذاری...')}</tbody></table></div>
</div>`;
}

// One row whose single cell spans the table: loading, failure and empty messages.
function fullRow(count, content) {
  return html`<tr><td colspan="${count}" class="empty">${content}</td></tr>`;
}

// Loaders. The cache is drawn first so that a revisited page shows its last rows at once.
async function loadList(pageKey, call, pick, failureText) {
  const page = LIST_PAGES[pageKey];
  if (state[page.cache].length) applyLiveFilter();
  let result;
  try {
    result = await call({});
  } catch {
    // A call that cannot be made keeps whatever is cached; only an empty page says so.
    if (!state[page.cache].length && state.page === pageKey) {
      const tb = document.getElementById('tb');
      if (tb) setHtml(tb, fullRow(page.count, failureText));
    }
    return;
  }
  const list = result && result.success === true ? pick(result.data) : null;
  state[page.cache] = Array.isArray(list) ? list : [];
  applyLiveFilter();
}

export function loadInvoices() {
  return loadList('invoice', ListInvoices, (data) => data, 'خطا در دریافت');
}

export function loadReceipts() {
  return loadList('receipt', ListReceipts, (data) => data, 'خطا');
}

export function loadSales() {
  return loadList('sales', GetReport, (data) => data?.sales, 'خطا');
}

// Live filter. Each record's filter text is built once per loaded list (the lists are replaced
// whole, never changed in place), so a keystroke only scans strings.
const filterKeys = new WeakMap();

function fieldText(value) {
  // Empty, missing and zero values match nothing; amounts match by their plain digits.
  if (value === null || value === undefined || value === false || value === 0) return '';
  return String(value).toLowerCase();
}

function keysOf(list, fields) {
  let keys = filterKeys.get(list);
  if (!keys) {
    // \u0001 keeps a match from spanning two fields: typed filter text never holds it.
    keys = list.map((r) => (r && typeof r === 'object' ? fields.map((f) => fieldText(r[f])).join('\u0001') : ''));
    filterKeys.set(list, keys);
  }
  return keys;
}

export function filterRecords(pageKey, list, filter) {
  const needle = String(filter || '').toLowerCase();
  if (!needle) return list;
  const keys = keysOf(list, LIST_PAGES[pageKey].filterFields);
  const out = [];
  for (let i = 0; i < list.length; i++) if (keys[i].includes(needle)) out.push(list[i]);
  return out;
}

const RENDERERS = {
  invoice: (list) => renderInvoiceRows(list),
  receipt: (list) => renderReceiptRows(list),
  sales: (list) => renderSaleRows(list),
};

export function applyLiveFilter() {
  const pageKey = state.page;
  const page = LIST_PAGES[pageKey];
  if (!page) return;
  RENDERERS[pageKey](filterRecords(pageKey, state[page.cache], state.filter));
}

// Rows. Each draw builds one markup string for the whole body.
function text(value) {
  return value === null || value === undefined || value === '' ? DASH : value;
}

function amountCell(value) {
  return html`<td class="num">${formatAmount(value)}</td>`;
}

let actionIcons = null;

export function rowActions(entity, id) {
  actionIcons ??= { edit: trusted(icon('edit')), trash: trusted(icon('trash')) };
  return html`<div class="actions"><button class="btn btn-g btn-icon btn-s" data-act="edit" data-e="${entity}" data-id="${id}" title="ویرایش">${actionIcons.edit}</button><button class="btn btn-d btn-icon btn-s" data-act="del" data-e="${entity}" data-id="${id}" title="حذف">${actionIcons.trash}</button></div>`;
}

function renderRows(list, count, entity, row) {
  const tb = document.getElementById('tb');
  if (!tb) return;
  const cnt = document.getElementById('cnt');
  if (cnt) cnt.textContent = `${toPersianDigits(list.length)} مورد`;
  if (!list.length) {
    setHtml(tb, fullRow(count, html`<strong>موردی نیست</strong>`));
    return;
  }
  setHtml(tb, html`${list.map((r) => row(r || {}))}`);
  bindRowActions(list, entity);
}

export function renderInvoiceRows(list) {
  renderRows(list, 5, 'invoice', (r) =>
    html`<tr><td><b>${text(r.invoice_no)}</b></td><td>${text(r.date)}</td><td>${text(r.order_no)}</td>${amountCell(r.total_amount)}<td>${rowActions('invoice', r.id)}</td></tr>`);
}

export function renderReceiptRows(list) {
  renderRows(list, 7, 'receipt', (r) =>
    html`<tr><td>${text(r.date)}</td>${amountCell(r.total_amount)}${amountCell(r.cash_amount)}${amountCell(r.non_cash_amount)}${amountCell(r.share_zelmavi)}${amountCell(r.share_darmik)}<td>${rowActions('receipt', r.id)}</td></tr>`);
}

export function renderSaleRows(list) {
  renderRows(list, 4, 'sale', (r) =>
    html`<tr><td>${text(r.date)}</td>${amountCell(r.total_amount)}<td>${text(r.description)}</td><td>${rowActions('sale', r.id)}</td></tr>`);
}

// One handler on the table body serves every row button, replacing the previous draw's
// handler; with thousands of rows this keeps a redraw from wiring thousands of buttons.
export function bindRowActions(list, entity) {
  const tb = document.getElementById('tb');
  if (!tb) return;
  tb.onclick = (ev) => {
    const btn = ev.target?.closest?.('[data-act]');
    if (!btn || !tb.contains(btn)) return;
    const id = Number(btn.getAttribute('data-id'));
    const act = btn.getAttribute('data-act');
    const record = list.find((r) => r && Number(r.id) === id);
    if (act === 'del') confirmDelete(entity, id);
    else if (act === 'edit' && record) editRecord(entity, record);
  };
}

export function confirmDelete(entity, id) {
  const box = modalContainer();
  if (!box) return;
  setHtml(box, html`<div class="overlay"><div class="modal sm">
<div class="modal-h"><span>تأیید حذف</span></div>
<div class="modal-b"><p>آیا از حذف این رکورد مطمئن هستید؟</p></div>
<div class="modal-f"><button class="btn btn-d" id="yes" type="button">حذف</button><button class="btn btn-g" id="no" type="button">انصراف</button></div>
</div></div>`);
  box.querySelector('#no').onclick = () => closeModals();
  box.querySelector('#yes').onclick = async () => {
    let result;
    try {
      result = await DeleteRecord(entity, id);
    } catch {
      showToast('خطا در ارتباط', 'error');
      return;
    }
    if (result && result.success === true) {
      showToast('حذف شد', 'success');
      closeModals();
      loadPage();
    } else {
      showToast(result?.message || 'خطا', 'error');
    }
  };
}

// The row's own record stands in whenever the fresh copy cannot be had.
export async function editRecord(entity, record) {
  let rec = record;
  try {
    const result = await GetRecord(entity, record.id);
    if (result && result.success === true && result.data !== null && result.data !== undefined) rec = result.data;
  } catch {
    // silent fall-back to the row's record
  }
  if (entity === 'invoice') openInvoiceForm('buy', rec);
  else if (entity === 'sale') openInvoiceForm('sale', rec);
  else if (entity === 'receipt') openReceiptForm(rec);
}
