// Record lists: the pages of purchase invoices, receipts and sales invoices. What each page
// is called, which entity and cache it uses and how its records are edited come from its entry
// in the table of pages (pages.js), which every function here takes as `page`; how a record of
// each kind reads as a row and what the live filter looks at are kept here.
//
// A page draws its cached list at once, then replaces it with the server's fresh list; the live
// filter runs over the whole cache on every keystroke. The table is windowed
// (widgets/windowed-table.js): of thousands of records only the rows in view are drawn.
//
// On a server whose sign-in listed `windows` the page holds no list: the table asks the server
// for the rows in view (core/record-windows.js), a filter (after a pause in the typing) and a
// sort are the server's, and the badge shows the server's count. The page's last windows are
// drawn at once when it is entered again, then its fresh first window.
import { state } from '../core/state.js';
import { html, trusted, setHtml } from '../core/html.js';
import { GetRecord, DeleteRecord, ListInvoices, ListReceipts, GetReport } from '../core/host.js';
import { WindowedRecords, windowsOn } from '../core/record-windows.js';
import { fetchInvoices, fetchPayments, fetchReceipts, fetchSales } from '../core/records.js';
import { purchaseBalance, refreshPurchaseBalances } from '../core/purchase-balances.js';
import { toPersianDigits, formatAmount, searchFold } from '../core/digits.js';
import { modalContainer, closeModals, showToast } from '../core/ui.js';
import { icon } from '../core/icons.js';
import { orDash } from '../core/texts.js';
import { withPartyName } from '../core/parties.js';
import { submitSave } from '../widgets/dialog-save.js';
import { windowedTable } from '../widgets/windowed-table.js';
import { wireListKeys } from '../widgets/list-keys.js';
import { showDeleteConflict } from '../widgets/conflict-notice.js';
import { reloadPage } from '../core/reload.js';
import { learnFrom, versionOf } from '../core/ledger.js';
import { byAmount, byDate, byText, prepareSort, sortChoice, sortedOrder, sortRecords } from '../core/sorting.js';
import { sortableHead } from '../widgets/sortable-head.js';
import { printSalesInvoice, vatOn } from '../dialogs/invoice-vat.js';
import { paymentsOn } from '../core/receipt-money.js';

export const amountCell = (value) => html`<td class="num">${formatAmount(value)}</td>`;

// Per entity: the record fields the live filter looks at, the cells of its row and what each
// column sorts by (none for the buttons), in the order of the page's columns.
// A purchase invoice's remainder where the server keeps payments: what it still owes.
const owedByPurchase = (r) => purchaseBalance(r?.id)?.remainder;
const owedCell = (value) => (value === undefined || value === null ? html`<td class="num">${orDash('')}</td>` : html`<td class="num${Number(value) > 0 ? ' late' : ''}">${formatAmount(value)}</td>`);

// Column objects made once: a list's sort keys are kept per column object (core/sorting.js).
const INVOICE_SORT = [byText('invoice_no'), byDate('date'), byText('order_no'), byAmount('total_amount')];
const INVOICE_SORT_OWED = [...INVOICE_SORT, byAmount(owedByPurchase)];

const ROWS = {
  invoice: {
    filterFields: ['invoice_no', 'order_no', 'date'],
    get sort() {
      return paymentsOn() ? INVOICE_SORT_OWED : INVOICE_SORT;
    },
    cells: (r) => html`<td><b>${orDash(withPartyName(r.invoice_no, r))}</b></td><td>${orDash(r.date)}</td><td>${orDash(r.order_no)}</td>${amountCell(r.total_amount)}${paymentsOn() ? owedCell(owedByPurchase(r)) : ''}`,
  },
  payment: {
    filterFields: ['date', 'invoice_no', 'total_amount', 'description'],
    sort: [byDate('date'), byText('invoice_no'), ...['total_amount', 'cash_amount', 'non_cash_amount', 'invoice_remainder'].map(byAmount)],
    cells: (r) => html`<td>${orDash(r.date)}</td><td><b>${orDash(r.invoice_no)}</b></td>${amountCell(r.total_amount)}${amountCell(r.cash_amount)}${amountCell(r.non_cash_amount)}${owedCell(r.invoice_remainder)}`,
  },
  receipt: {
    filterFields: ['date', 'total_amount'],
    sort: [byDate('date'), ...['total_amount', 'cash_amount', 'non_cash_amount', 'share_zelmavi', 'share_darmik'].map(byAmount)],
    cells: (r) => html`<td>${orDash(r.date)}</td>${amountCell(r.total_amount)}${amountCell(r.cash_amount)}${amountCell(r.non_cash_amount)}${amountCell(r.share_zelmavi)}${amountCell(r.share_darmik)}`,
  },
  // A receipt where the server keeps payments: beside its date, its sales invoice by the number
  // it has now and what that invoice still owes, as the server's row says.
  receiptPaid: {
    filterFields: ['date', 'invoice_no', 'total_amount'],
    sort: [byDate('date'), byText('invoice_no'), ...['sale_remainder', 'total_amount', 'cash_amount', 'non_cash_amount', 'share_zelmavi', 'share_darmik'].map(byAmount)],
    cells: (r) => html`<td>${orDash(r.date)}</td><td><b>${orDash(r.invoice_no)}</b></td>${amountCell(r.sale_remainder)}${amountCell(r.total_amount)}${amountCell(r.cash_amount)}${amountCell(r.non_cash_amount)}${amountCell(r.share_zelmavi)}${amountCell(r.share_darmik)}`,
  },
  sale: {
    filterFields: ['date', 'description'],
    sort: [byDate('date'), byAmount('total_amount'), byText('description')],
    cells: (r) => html`<td>${orDash(r.date)}</td>${amountCell(r.total_amount)}<td>${orDash(withPartyName(r.description, r))}</td>`,
  },
};

// In windows the server sorts, and not by the invoice's number or what it owes (read by a join).
const RECEIPT_PAID_WINDOWED = { ...ROWS.receiptPaid, sort: ROWS.receiptPaid.sort.map((c, i) => (i === 1 || i === 2 ? null : c)) };

// The rows of an entity as this server's list gives them.
function rowsOf(entity) {
  if (entity !== 'receipt' || !paymentsOn()) return ROWS[entity];
  return windowsOn() ? RECEIPT_PAID_WINDOWED : ROWS.receiptPaid;
}

// A record's cells as its list draws them, and what each of its columns sorts by (also in the
// list of deleted records).
export const rowCells = (entity) => rowsOf(entity).cells;
export const rowSort = (entity) => rowsOf(entity).sort;

export function listPageFrame(title, subtitle, columns, count) {
  return html`<div class="page-top"><div><h1>${title}</h1><p>${subtitle}</p></div></div>
<div class="card fill">
<div class="card-h"><span>لیست</span><div class="row"><input class="filter-inp" id="live-filter" type="text" placeholder="جستجوی لحظه‌ای..." value="${state.filter || ''}"><span class="badge" id="cnt">۰ مورد</span></div></div>
<div class="tbl-wrap"><table class="tbl rows-fixed list"><thead><tr>${columns.map((c) => html`<th>${c}</th>`)}</tr></thead><tbody id="tb">${fullRow(count, 'در حال بارگذاری...')}</tbody></table></div>
</div>`;
}

// One row whose single cell spans the table: loading, failure and empty messages.
export function fullRow(count, content) {
  return html`<tr><td colspan="${count}" class="empty">${content}</td></tr>`;
}

// Loaders. The cache is drawn first so that a revisited page shows its last rows at once. A
// reply that comes after the user moved to another page only refreshes that page's cache.
async function loadList(page, fetch, failureText) {
  if (windowed(page)) return loadWindowed(page, failureText);
  const inView = () => state.page === page.key;
  if (inView() && state[page.cache].length) applyLiveFilter(page);
  let list;
  try {
    list = await fetch();
  } catch {
    // A call that cannot be made keeps whatever is cached; only an empty page says so.
    if (!state[page.cache].length && inView()) {
      const tb = document.getElementById('tb');
      if (tb) windowedTable(tb, { columns: page.columns.length }).message(fullRow(page.columns.length, failureText));
    }
    return;
  }
  // The sign-in this call waited for listed windows: from now on the page asks for those.
  if (windowed(page)) return loadWindowed(page, failureText);
  state[page.cache] = list;
  if (inView()) applyLiveFilter(page);
  prepareFilter(page, list);
}

// ----- lists in windows -----

// Whether the page asks the server for windows: the sign-in listed them and its entity has a
// windowed list (payments have none; their list comes whole).
const windowed = (page) => windowsOn() && Object.hasOwn(WINDOW_ASKS, page.entity);

// The page's rows drawn again as they stand (its windows, or its cache through the filter).
function drawAgain(page) {
  if (!windowed(page)) return applyLiveFilter(page);
  const held = lastWindows.get(page.key);
  if (held) drawRows(page, held, { top: false });
}

// Each entity's window of the server: its list action, or get_report naming the sales.
const WINDOW_ASKS = {
  invoice: (window) => ListInvoices({ window }),
  receipt: (window) => ListReceipts({ window }),
  sale: (window) => GetReport({ window: { entity: 'sale', ...window } }),
};
export const askWindow = (entity) => WINDOW_ASKS[entity];

// The page's sort as the server takes it: the column's record key and the direction.
export function serverSort(page) {
  const choice = sortChoice(page.key);
  const column = choice && rowsOf(page.entity).sort[choice.column];
  return column && typeof column.field === 'string' ? { column: column.field, direction: choice.dir } : null;
}
const sameSort = (a, b) => (a?.column ?? null) === (b?.column ?? null) && (a?.direction ?? null) === (b?.direction ?? null);

// A keystroke's window is asked for once the typing pauses this long.
export const FILTER_PAUSE_MS = 60;
const lastWindows = new Map(); // page key -> the WindowedRecords it last drew
const newestAsked = new Map(); // page key -> the number of its newest window asked
let filterTimer = 0;

// The page's windows under its filter and sort, a fresh one.
export function pageWindows(page) {
  return new WindowedRecords(WINDOW_ASKS[page.entity], { filter: state.filter || '', sort: serverSort(page) });
}

async function loadWindowed(page, failureText) {
  const held = lastWindows.get(page.key);
  if (state.page === page.key && held && held.filter === (state.filter || '') && sameSort(held.sort, serverSort(page))) {
    drawRows(page, held, { top: false });
  }
  await showWindows(page, { top: false, failureText });
}

// Asks for the first window of the page's filter and sort and draws it, unless a newer one was
// asked for meanwhile. `top`: from the first row (a new filter or sort); otherwise the rows in
// view stay in view (a reload after a save), their window asked in the same call.
async function showWindows(page, { top, failureText = 'خطا' }) {
  const asked = (newestAsked.get(page.key) ?? 0) + 1;
  newestAsked.set(page.key, asked);
  const records = pageWindows(page);
  const tb = document.getElementById('tb');
  const shown = tb && state.page === page.key ? windowedTable(tb, { columns: page.columns.length }).records : null;
  const around = !top && shown ? windowedTable(tb, { columns: page.columns.length }).firstInView() : 0;
  try {
    await records.first(around);
  } catch {
    // Nothing drawn yet: the page says it could not ask; rows already drawn stay.
    if (newestAsked.get(page.key) === asked && state.page === page.key && !shown) {
      const body = document.getElementById('tb');
      if (body) windowedTable(body, { columns: page.columns.length }).message(fullRow(page.columns.length, failureText));
    }
    return;
  }
  if (newestAsked.get(page.key) !== asked) return;
  lastWindows.set(page.key, records);
  if (state.page === page.key) drawRows(page, records, { top });
}

// Forgets every page's windows (a change of user).
export function forgetWindows() {
  lastWindows.clear();
}

// Where the server keeps payments, what each purchase still owes comes beside the list, and the
// rows are drawn again once it is known (as known before when that call fails).
export async function loadInvoices(page) {
  const owed = paymentsOn() ? refreshPurchaseBalances().then(() => true, () => false) : null;
  await loadList(page, fetchInvoices, 'خطا در دریافت');
  if (owed && (await owed) && state.page === page.key) drawAgain(page);
}

export function loadPayments(page) {
  return loadList(page, fetchPayments, 'خطا در دریافت');
}

export function loadReceipts(page) {
  return loadList(page, fetchReceipts, 'خطا');
}

export function loadSales(page) {
  return loadList(page, fetchSales, 'خطا');
}

// Live filter. Each record's filter text is built once per loaded list (the lists are replaced
// whole, never changed in place), so a keystroke only scans strings. A fresh list's texts are
// built in slices after it is drawn rather than at the first keystroke (100,000 records take
// about 0.1 s); a keystroke that comes first builds the rest itself.
const filterKeys = new WeakMap(); // list -> { keys, done }
const PREPARE_SLICE = 10000;

function fieldText(value) {
  // Empty, missing and zero values match nothing; amounts match by their plain digits, and a
  // digit matches whichever script it was written in.
  if (value === null || value === undefined || value === false || value === 0) return '';
  return searchFold(value);
}

// The filter texts of the list's first `upTo` records.
function keysOf(list, fields, upTo = list.length) {
  let built = filterKeys.get(list);
  if (!built) {
    built = { keys: new Array(list.length), done: 0 };
    filterKeys.set(list, built);
  }
  const { keys } = built;
  for (let i = built.done; i < upTo; i++) {
    const r = list[i];
    // \u0001 keeps a match from spanning two fields: typed filter text never holds it.
    keys[i] = r && typeof r === 'object' ? fields.map((f) => fieldText(r[f])).join('\u0001') : '';
  }
  built.done = Math.max(built.done, upTo);
  return keys;
}

function prepareFilter(page, list) {
  prepareFilterFields(list, rowsOf(page.entity).filterFields);
  prepareSort(list, rowsOf(page.entity).sort);
}

// Builds the filter texts of `list` over `fields` in slices, after the list is drawn.
export function prepareFilterFields(list, fields) {
  const slice = () => {
    const done = filterKeys.get(list)?.done ?? 0;
    if (done >= list.length) return;
    keysOf(list, fields, Math.min(list.length, done + PREPARE_SLICE));
    setTimeout(slice, 0);
  };
  setTimeout(slice, 0);
}

// `sort`: the page's sort choice, or none for the list's own order.
export function filterRecords(page, list, filter, sort = null) {
  const column = sort && rowsOf(page.entity).sort[sort.column];
  const order = column ? { column, dir: sort.dir } : null;
  return filterByFields(list, rowsOf(page.entity).filterFields, filter, order);
}

// The records of `list` whose `fields` hold the filter text (all of them for an empty text),
// in the list's order or, given `order` ({ column, dir } of core/sorting.js), in that one.
// `fields` must be the same for a given list every time.
export function filterByFields(list, fields, filter, order = null) {
  const needle = searchFold(filter || '');
  if (!needle) return order ? sortRecords(list, order.column, order.dir) : list;
  const keys = keysOf(list, fields);
  const out = [];
  if (order) {
    const indexes = sortedOrder(list, order.column, order.dir);
    for (let k = 0; k < indexes.length; k++) if (keys[indexes[k]].includes(needle)) out.push(list[indexes[k]]);
  } else {
    for (let i = 0; i < list.length; i++) if (keys[i].includes(needle)) out.push(list[i]);
  }
  return out;
}

// Draws the page's cached records that pass the live filter, in the page's sort. With windows:
// the server's rows for the filter, once the typing pauses.
export function applyLiveFilter(page) {
  if (windowed(page)) {
    clearTimeout(filterTimer);
    filterTimer = setTimeout(() => showWindows(page, { top: true }), FILTER_PAUSE_MS);
    return;
  }
  drawRows(page, filterRecords(page, state[page.cache], state.filter, sortChoice(page.key)));
}

// The filter text and sort of each table body's last draw: a new one starts again at the
// first row.
const drawnFilter = new WeakMap();
const drawnView = (page) => `${state.filter}\u0000${JSON.stringify(sortChoice(page.key))}`;

let actionIcons = null;

export function rowActions(entity, id) {
  actionIcons ??= { edit: trusted(icon('edit')), trash: trusted(icon('trash')) };
  // A sales invoice is printed from its row where the server keeps VAT.
  const print = entity === 'sale' && vatOn() ? html`<button class="btn btn-g btn-s" data-act="print" data-e="${entity}" data-id="${id}" title="چاپ صورتحساب">چاپ</button>` : '';
  return html`<div class="actions">${print}<button class="btn btn-g btn-icon btn-s" data-act="edit" data-e="${entity}" data-id="${id}" title="ویرایش">${actionIcons.edit}</button><button class="btn btn-d btn-icon btn-s" data-act="del" data-e="${entity}" data-id="${id}" title="حذف">${actionIcons.trash}</button></div>`;
}

// The list's badge: how many records pass the filter, drawn or not.
export function showCount(n) {
  const cnt = document.getElementById('cnt');
  if (cnt) cnt.textContent = `${toPersianDigits(n)} مورد`;
}

// The badge counts every record that passes the filter, drawn or not. `top`: whether the view
// starts again at the first row; by default when the filter or sort changed since the last draw.
function drawRows(page, list, { top: startAtTop } = {}) {
  const tb = document.getElementById('tb');
  if (!tb) return;
  const view = windowedTable(tb, { columns: page.columns.length });
  wireSort(page, tb);
  if (!list.length) {
    view.message(fullRow(page.columns.length, html`<strong>موردی نیست</strong>`));
  } else {
    const { cells } = rowsOf(page.entity);
    const top = startAtTop ?? (drawnFilter.has(tb) && drawnFilter.get(tb) !== drawnView(page));
    view.show(list, (r) => html`<tr>${cells(r || {})}<td>${rowActions(page.entity, (r || {}).id)}</td></tr>`, { top });
    bindRowActions(page, list);
  }
  drawnFilter.set(tb, drawnView(page));
  showCount(list.length);
}

// The column titles sort the rows; the page's sort is kept for its next opening.
function wireSort(page, tb) {
  const { sort } = rowsOf(page.entity);
  const byServer = windowed(page);
  const onSort = () => (byServer ? showWindows(page, { top: true }) : applyLiveFilter(page));
  // The server sorts its windows by a record's own keys only, not by what the page works out.
  const sortable = page.columns.map((_, i) => !!sort[i] && (!byServer || typeof sort[i].field === 'string'));
  sortableHead(tb.closest('table'), { pageKey: page.key, sortable, onSort });
}

// One handler on the table body serves every row button, replacing the previous draw's
// handler; with thousands of rows this keeps a redraw from wiring thousands of buttons.
function bindRowActions(page, list) {
  const tb = document.getElementById('tb');
  if (!tb) return;
  tb.onclick = (ev) => {
    const btn = ev.target?.closest?.('[data-act]');
    if (!btn || !tb.contains(btn)) return;
    const id = Number(btn.getAttribute('data-id'));
    const act = btn.getAttribute('data-act');
    const record = list.find((r) => r && Number(r.id) === id);
    if (act === 'del') confirmDelete(page.entity, id, { version: versionOf(record), reopen: (current) => page.edit(current) });
    else if (act === 'edit' && record) editRecord(page, record);
    else if (act === 'print' && record) printSalesInvoice(record).catch((err) => console.error(err));
  };
  wireListKeys(tb, list, {
    columns: page.columns.length,
    open: (record) => editRecord(page, record),
    remove: (record) => confirmDelete(page.entity, Number(record.id), { version: versionOf(record), reopen: (current) => page.edit(current) }),
  });
}

// `version`: the version of the row shown, sent so that a record the other desk changed since is
// not deleted; `reopen(record)` then opens it as it is now.
export function confirmDelete(entity, id, { version, reopen } = {}) {
  const box = modalContainer();
  if (!box) return;
  setHtml(box, html`<div class="overlay"><div class="modal sm">
<div class="modal-h"><span>تأیید حذف</span></div>
<div class="modal-b"><p>آیا از حذف این رکورد مطمئن هستید؟</p></div>
<div class="modal-f"><button class="btn btn-d" id="yes" type="button">حذف</button><button class="btn btn-g" id="no" type="button">انصراف</button></div>
</div></div>`);
  box.querySelector('#no').onclick = () => closeModals();
  const yes = box.querySelector('#yes');
  yes.onclick = () =>
    submitSave(() => DeleteRecord(entity, id, version), 'حذف شد', {
      button: yes,
      unreachable: 'خطا در ارتباط',
      onConflict: reopen && ((result) => showDeleteConflict(result, reopen)),
    });
}

const GONE = 'این رکورد دیگر وجود ندارد؛ شاید میز دیگری آن را حذف کرده است.';

// The row's own record stands in whenever the fresh copy cannot be had, except when the server
// says the record is gone: then the list is refreshed instead of opening what no longer exists.
export async function editRecord(page, record) {
  let rec = record;
  try {
    const result = await GetRecord(page.entity, record.id);
    if (result && result.success === true && result.data !== null && result.data !== undefined) rec = result.data;
    if (result?.success === false && result.not_found === true) {
      showToast(GONE, 'info');
      reloadPage();
      return;
    }
    learnFrom([rec]);
  } catch {
    // silent fall-back to the row's record
  }
  page.edit(rec);
}
