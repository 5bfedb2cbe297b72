// The cheque page: every cheque the server follows, in one windowed table, with a band of
// due-date groups that are also its quick filters (each with its count and sum), the live
// filter, and a row's allowed moves (one click, then a confirmation). Its second view is what
// each sales invoice still owes, sortable by the remainder. Both export to Excel through the
// report's writer.
import { state } from '../core/state.js';
import { html, trusted, setHtml } from '../core/html.js';
import { ExportExcel, ListSaleBalances } from '../core/host.js';
import { formatAmount, toPersianDigits } from '../core/digits.js';
import { todayJalali } from '../core/jalali.js';
import { showExportOutcome, showToast } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';
import { icon } from '../core/icons.js';
import { orDash, textOf } from '../core/texts.js';
import {
  GROUPS, STATUSES, chequesIn, dayNumber, daysUntil, dueText, groupOf, nextStatuses, statusLabel, statusOf, summarize,
} from '../core/cheques.js';
import { chequeList, chequesLoaded, onChequesChanged, refreshCheques } from '../core/cheque-book.js';
import { byAmount, byDate, byText, DESC, prepareSort, setSortChoice, sortChoice } from '../core/sorting.js';
import { windowedTable } from '../widgets/windowed-table.js';
import { sortableHead } from '../widgets/sortable-head.js';
import { wireListKeys } from '../widgets/list-keys.js';
import { openChequeDialog } from '../dialogs/cheque-dialog.js';
import { amountCell, filterByFields, fullRow, prepareFilterFields, showCount } from './lists.js';
import { paymentsOn } from '../core/receipt-money.js';
import { PAID_VIEW, moveAsked, saleName } from './received-cheques.js';
import * as issued from './issued-cheques.js';

export const CHEQUE_COLUMNS = ['سررسید', 'مبلغ (ریال)', 'شماره چک', 'بانک', 'فاکتور فروش', 'وضعیت', 'تا سررسید', 'عملیات'];
export const BALANCE_COLUMNS = ['تاریخ', 'شماره فاکتور', 'توضیحات', 'مبلغ کل', 'نقدی', 'چک وصول‌شده', 'چک در جریان', 'برگشتی یا عودت', 'مانده'];
const CHEQUE_FIELDS = ['check_no', 'bank', 'sale_invoice_no', 'sale_description', 'check_date', 'amount', 'endorsed_to', 'note'];
const BALANCE_FIELDS = ['invoice_no', 'description', 'date', 'total_amount'];
export const CHEQUES_TITLE = 'چک‌ها';
export const BALANCES_TITLE = 'مانده فاکتورهای فروش';

// What each column sorts by, in the order of the columns (none for the row's buttons); each
// view keeps its sort under a key of its own. The balances open largest remainder first.
const CHEQUE_SORT = [
  byDate('check_date'), byAmount('amount'), byText('check_no'), byText('bank'), byText(saleName), byText(statusLabel), byDate('check_date'), null,
];
const BALANCE_SORT = [
  byDate('date'), byText('invoice_no'), byText('description'),
  ...['total_amount', 'cash', 'cleared', 'pending', 'bounced', 'remainder'].map(byAmount),
];
const CHEQUE_SORT_KEY = 'cheques';

// The received cheques' table: as specified, or where the server keeps payments with their
// Sayad ids, drawers and bounced ones apart (pages/received-cheques.js).
const PLAIN_VIEW = {
  columns: CHEQUE_COLUMNS, fields: CHEQUE_FIELDS, sort: CHEQUE_SORT, sortKey: CHEQUE_SORT_KEY, groups: GROUPS, row: (c, day) => chequeRow(c, day),
};
const received = () => (paymentsOn() ? PAID_VIEW : PLAIN_VIEW);
const BALANCE_SORT_KEY = 'balances';
const BALANCE_FIRST_SORT = { column: BALANCE_SORT.length - 1, dir: DESC };

// The view's sort as { column, dir } of core/sorting.js, or null for the list's own order.
function sortOrder(sorts, key) {
  const choice = sortChoice(key);
  const column = choice && sorts[choice.column];
  return column ? { column, dir: choice.dir } : null;
}

// The page's view and quick filter live in the page state, so a revisit finds them as left.
const view = () => (state.chequeView === 'balances' ? 'balances' : state.chequeView === 'issued' && issued.issuedShown() ? 'issued' : 'cheques');
const today = () => dayNumber(todayJalali());

export function chequePageBody() {
  const balances = view() === 'balances';
  const columns = balances ? BALANCE_COLUMNS : received().columns;
  if (balances && !sortChoice(BALANCE_SORT_KEY)) setSortChoice(BALANCE_SORT_KEY, BALANCE_FIRST_SORT);
  const top = html`<div class="page-top"><div><h1>${CHEQUES_TITLE}</h1><p>سررسید، بانک و سرنوشت هر چک، و ماندهٔ هر فاکتور فروش</p></div>
<div class="tabs" role="tablist"><button type="button" role="tab" class="tab${view() === 'cheques' ? ' on' : ''}" data-view="cheques">چک‌ها</button>${issued.issuedTabMarkup(view() === 'issued')}<button type="button" role="tab" class="tab${balances ? ' on' : ''}" data-view="balances">${BALANCES_TITLE}</button></div></div>`;
  if (view() === 'issued') return html`${top}${issued.issuedChequesBody()}`;
  return html`${top}
${balances ? '' : html`<div class="tiles chq-groups" id="chq-groups" role="group" aria-label="گروه‌های سررسید"></div>`}
<div class="card fill">
<div class="card-h"><span>${balances ? 'مانده هر فاکتور' : 'لیست چک‌ها'}</span><div class="row"><input class="filter-inp" id="live-filter" type="text" placeholder="جستجوی لحظه‌ای..." value="${state.filter || ''}"><span class="badge" id="cnt">۰ مورد</span></div></div>
<div class="tbl-wrap"><table class="tbl rows-fixed list${balances ? ' balances' : received() === PAID_VIEW ? ' cheques paid' : ' cheques'}"><thead><tr>${columns.map((c) => html`<th>${c}</th>`)}</tr></thead><tbody id="tb">${fullRow(columns.length, 'در حال بارگذاری...')}</tbody></table></div>
</div>`;
}

// Loading: the tabs and the band are wired, the cached rows drawn at once, then the server's.
export async function loadChequePage() {
  for (const tab of document.querySelectorAll('#main .tabs [data-view]')) {
    tab.onclick = () => {
      if (tab.dataset.view === view()) return;
      state.chequeView = tab.dataset.view;
      state.filter = '';
      const main = document.getElementById('main');
      if (main) setHtml(main, chequePageBody());
      // Loaded as the shell loads a page, which wires the new live filter box after the load.
      reloadPage();
    };
  }
  if (view() === 'balances') return loadBalances();
  if (view() === 'issued') return issued.loadIssuedCheques();
  followChanges();
  drawCheques();
  await refreshCheques({ prompt: true });
  // A fresh list was drawn as it came; only a first load that got nothing says so.
  const tb = document.getElementById('tb');
  if (!chequesLoaded() && tb && state.page === 'cheques' && view() === 'cheques') {
    const { columns } = received();
    windowedTable(tb, { columns: columns.length }).message(fullRow(columns.length, 'خطا در دریافت'));
  }
}

// A keystroke in the live filter.
export function filterChequePage() {
  if (view() === 'balances') drawBalances();
  else if (view() === 'issued') issued.filterIssuedCheques();
  else drawCheques({ top: true });
}

// Redraws the cheque view whenever the list changes (a save here, or a fresh list).
let unlisten = null;
function followChanges() {
  unlisten ??= onChequesChanged(() => {
    if (state.page === 'cheques' && view() === 'cheques') drawCheques();
  });
}

// ----- the cheques -----

export function chequeGroupKey() {
  return groupOf(state.chequeGroup, received().groups).key;
}

// The band's figures and each group's cheques, kept while the list and the day stay: a
// keystroke of the live filter only filters the chosen group's cheques.
let memo = { list: null, day: null, table: null, sums: null, groups: new Map() };
function remembered(list, day) {
  const table = received().groups;
  if (memo.list !== list || memo.day !== day || memo.table !== table) memo = { list, day, table, sums: null, groups: new Map() };
  return memo;
}

// The band is drawn again only when what it shows changed: not on a keystroke.
const bandShows = new WeakMap(); // band → [sums, chosen group]

function drawGroups(list, day) {
  const band = document.getElementById('chq-groups');
  if (!band) return;
  const m = remembered(list, day);
  m.sums ??= summarize(list, day, m.table);
  const sums = m.sums;
  const on = chequeGroupKey();
  const shown = bandShows.get(band);
  if (shown && shown[0] === sums && shown[1] === on) return;
  bandShows.set(band, [sums, on]);
  setHtml(
    band,
    html`${m.table.map(({ key, label }) => {
      const s = sums.get(key);
      return html`<button type="button" class="tile chip-tile g-${key}${key === on ? ' on' : ''}" data-group="${key}" aria-pressed="${key === on}"><span class="k">${label}</span><b class="v">${formatAmount(s.sum.value)} ریال</b><small>${formatAmount(s.count)} چک</small></button>`;
    })}`,
  );
  band.onclick = (ev) => {
    const tile = ev.target?.closest?.('[data-group]');
    if (!tile) return;
    state.chequeGroup = tile.dataset.group;
    drawCheques({ top: true });
  };
}

// The cheques of the chosen group that pass the live filter, in the page's sort, or else the
// server's order (by due date).
export function shownCheques(list, groupKey, filter, day) {
  const { groups, table } = remembered(list, day);
  let inGroup = groups.get(groupKey);
  if (!inGroup) groups.set(groupKey, (inGroup = chequesIn(list, groupKey, day, table)));
  const { fields, sort, sortKey } = received();
  return filterByFields(inGroup, fields, filter, sortOrder(sort, sortKey));
}

const filterPrepared = new WeakSet();

function drawCheques({ top = false } = {}) {
  const tb = document.getElementById('tb');
  if (!tb || view() !== 'cheques' || !chequesLoaded()) return;
  const list = chequeList();
  const day = today();
  drawGroups(list, day);
  const rows = shownCheques(list, chequeGroupKey(), state.filter, day);
  const shape = received();
  const count = shape.columns.length;
  const table = windowedTable(tb, { columns: count });
  sortableHead(tb.closest('table'), { pageKey: shape.sortKey, sortable: shape.sort.map(Boolean), onSort: () => drawCheques({ top: true }) });
  editIcon ??= trusted(icon('edit'));
  if (!rows.length) table.message(fullRow(count, html`<strong>چکی نیست</strong>`));
  else table.show(rows, (c) => shape.row(c || {}, day, editIcon), { top });
  showCount(rows.length);
  tb.onclick = (ev) => {
    const btn = ev.target?.closest?.('[data-act]');
    if (!btn || !tb.contains(btn)) return;
    const cheque = rows.find((c) => c && String(c.id) === btn.dataset.id);
    if (!cheque) return;
    const target = btn.dataset.act === 'edit' ? null : btn.dataset.act;
    const open = () => openChequeDialog(cheque, target);
    // Where the server keeps payments, a deposit before the due date asks first.
    if (paymentsOn() && target) moveAsked(cheque, target, day, open);
    else open();
  };
  // Enter opens the cheque's bank and note, as its edit button; a cheque is not deleted here.
  wireListKeys(tb, rows, { columns: count, open: (cheque) => openChequeDialog(cheque, null) });
  if (!filterPrepared.has(list)) {
    filterPrepared.add(list);
    prepareFilterFields(list, shape.fields);
  }
}

let editIcon = null;

export function chequeRow(c, day) {
  editIcon ??= trusted(icon('edit'));
  const status = statusOf(c);
  const due = dueText(c, day);
  const late = due !== '' && daysUntil(c, day) < 0;
  return html`<tr><td>${orDash(toPersianDigits(textOf(c.check_date)))}</td>${amountCell(c.amount)}<td><b>${orDash(c.check_no)}</b></td><td>${orDash(c.bank)}</td><td class="clip">${orDash(saleName(c))}</td><td><span class="st st-${status}">${statusLabel(c)}</span></td><td class="${late ? 'late' : ''}">${orDash(due)}</td><td><div class="actions">${nextStatuses(c).map(
    (to) => html`<button type="button" class="btn btn-g btn-s mv" data-act="${to}" data-id="${c.id}" title="${STATUSES[to].label}">${STATUSES[to].verb}</button>`,
  )}<button type="button" class="btn btn-g btn-icon btn-s" data-act="edit" data-id="${c.id}" title="بانک و یادداشت">${editIcon}</button></div></td></tr>`;
}

// ----- what each sales invoice still owes -----

let balances = [];

async function loadBalances() {
  drawBalances();
  let result;
  try {
    result = await ListSaleBalances({});
  } catch {
    result = null;
  }
  if (result?.success === true && Array.isArray(result.data)) {
    balances = result.data;
    prepareFilterFields(balances, BALANCE_FIELDS);
    prepareSort(balances, BALANCE_SORT);
  } else if (!balances.length) {
    const tb = document.getElementById('tb');
    if (tb && view() === 'balances') {
      windowedTable(tb, { columns: BALANCE_COLUMNS.length }).message(fullRow(BALANCE_COLUMNS.length, result?.message || 'خطا در دریافت'));
    }
    return;
  }
  drawBalances();
}

// The balances that pass the live filter, in the view's sort (ties keep the server's order).
const shownBalances = () => filterByFields(balances, BALANCE_FIELDS, state.filter, sortOrder(BALANCE_SORT, BALANCE_SORT_KEY));

function drawBalances({ top = false } = {}) {
  const tb = document.getElementById('tb');
  if (!tb || view() !== 'balances') return;
  sortableHead(tb.closest('table'), { pageKey: BALANCE_SORT_KEY, sortable: BALANCE_SORT.map(Boolean), onSort: () => drawBalances({ top: true }) });
  const rows = shownBalances();
  const table = windowedTable(tb, { columns: BALANCE_COLUMNS.length });
  if (!rows.length) table.message(fullRow(BALANCE_COLUMNS.length, html`<strong>موردی نیست</strong>`));
  else table.show(rows, (b) => balanceRow(b || {}), { top: top || Boolean(state.filter) });
  showCount(rows.length);
}

export function balanceRow(b) {
  const owed = Number(b.remainder) > 0;
  return html`<tr><td>${orDash(toPersianDigits(textOf(b.date)))}</td><td><b>${orDash(b.invoice_no)}</b></td><td class="clip">${orDash(b.description)}</td>${amountCell(b.total_amount)}${amountCell(b.cash)}${amountCell(b.cleared)}${amountCell(b.pending)}${amountCell(b.bounced)}<td class="num${owed ? ' late' : ''}"><b>${formatAmount(b.remainder)}</b></td></tr>`;
}

// ----- the export -----

// The rows of the view as shown, in the workbook's four columns.
export function exportRows() {
  if (view() === 'issued') return issued.issuedExportRows();
  if (view() === 'balances') {
    return shownBalances().map((b) => ({
      date: textOf(b.date),
      type: 'مانده فاکتور فروش',
      desc: [textOf(b.invoice_no), textOf(b.description)].filter(Boolean).join(' — '),
      amount: Number(b.remainder) || 0,
    }));
  }
  return shownCheques(chequeList(), chequeGroupKey(), state.filter, today()).map((c) => ({
    date: textOf(c.check_date),
    type: statusLabel(c),
    desc: [`چک ${textOf(c.check_no)}`, textOf(c.sayad_id) && `صیادی ${textOf(c.sayad_id)}`, textOf(c.bank), saleName(c) && `فاکتور ${saleName(c)}`]
      .filter(Boolean)
      .join(' — '),
    amount: Number(c.amount) || 0,
  }));
}

export async function exportChequePage() {
  const balancesView = view() === 'balances';
  const title = view() === 'issued' ? issued.issuedExportTitle() : balancesView ? BALANCES_TITLE : `${CHEQUES_TITLE}: ${groupOf(chequeGroupKey(), received().groups).label}`;
  showToast('در حال ساخت فایل اکسل...', 'info');
  let res;
  try {
    res = await ExportExcel(exportRows(), title, `تا تاریخ ${toPersianDigits(todayJalali())}`);
  } catch {
    showToast('ساخت فایل اکسل ممکن نشد', 'error');
    return;
  }
  showExportOutcome(res);
}
