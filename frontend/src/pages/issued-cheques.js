// The cheque page's tab of the firm's own cheques, where the server keeps payments: at the top
// what must be in the bank today, by the Jalali week's end and by the month's end to meet the
// cheques not yet cleared; a band of due groups that are also its quick filters; the windowed
// table with each cheque's allowed moves (one click, then a confirmation), sorted by its titles.
import { state } from '../core/state.js';
import { html, trusted, setHtml } from '../core/html.js';
import { formatAmount, toPersianDigits } from '../core/digits.js';
import { todayJalali } from '../core/jalali.js';
import { icon } from '../core/icons.js';
import { orDash, textOf } from '../core/texts.js';
import {
  ISSUED_GROUPS, ISSUED_STATUSES, bankNeeds, issuedDueText, issuedGroupOf, issuedIn, issuedNextStatuses, issuedStatusLabel,
  issuedStatusOf, summarizeIssued,
} from '../core/issued-cheques.js';
import { dayNumber } from '../core/cheques.js';
import { chequesLoaded, issuedChequeList, onChequesChanged, refreshCheques } from '../core/cheque-book.js';
import { paymentsOn } from '../core/purchase-balances.js';
import { byAmount, byDate, byText, sortChoice } from '../core/sorting.js';
import { windowedTable } from '../widgets/windowed-table.js';
import { sortableHead } from '../widgets/sortable-head.js';
import { wireListKeys } from '../widgets/list-keys.js';
import { openIssuedChequeDialog } from '../dialogs/issued-cheque-dialog.js';
import { amountCell, filterByFields, fullRow, prepareFilterFields, showCount } from './lists.js';

export const ISSUED_TAB = 'چک‌های پرداختی';
export const ISSUED_COLUMNS = ['سررسید', 'مبلغ (ریال)', 'شماره چک', 'بانک', 'شناسهٔ صیادی', 'فاکتور خرید', 'وضعیت', 'تا سررسید', 'عملیات'];
const FIELDS = ['check_no', 'bank', 'sayad_id', 'invoice_no', 'party_name', 'check_date', 'amount', 'note'];
const SORT_KEY = 'issued-cheques';

const purchaseName = (c) => [textOf(c.invoice_no), textOf(c.party_name)].filter(Boolean).join(' — ');
const SORT = [
  byDate('check_date'), byAmount('amount'), byText('check_no'), byText('bank'), byText('sayad_id'), byText(purchaseName),
  byText(issuedStatusLabel), byDate('check_date'), null,
];

// Whether the tab is offered at all: only on a server that keeps payments.
export const issuedShown = () => paymentsOn();

// The tab's button, beside the cheque page's others.
export const issuedTabMarkup = (on) =>
  issuedShown() ? html`<button type="button" role="tab" class="tab${on ? ' on' : ''}" data-view="issued">${ISSUED_TAB}</button>` : '';

export function issuedChequesBody() {
  return html`<div class="bank-needs" id="bank-needs" role="status"></div>
<div class="tiles chq-groups issued-groups" id="chq-groups" role="group" aria-label="گروه‌های سررسید"></div>
<div class="card fill">
<div class="card-h"><span>چک‌های شرکت</span><div class="row"><input class="filter-inp" id="live-filter" type="text" placeholder="جستجوی لحظه‌ای..." value="${state.filter || ''}"><span class="badge" id="cnt">۰ مورد</span></div></div>
<div class="tbl-wrap"><table class="tbl rows-fixed list cheques issued"><thead><tr>${ISSUED_COLUMNS.map((c) => html`<th>${c}</th>`)}</tr></thead><tbody id="tb">${fullRow(ISSUED_COLUMNS.length, 'در حال بارگذاری...')}</tbody></table></div>
</div>`;
}

const inView = () => state.page === 'cheques' && state.chequeView === 'issued';
export const issuedGroupKey = () => issuedGroupOf(state.issuedGroup).key;

let unlisten = null;
export async function loadIssuedCheques() {
  unlisten ??= onChequesChanged(() => {
    if (inView()) drawIssued();
  });
  drawIssued();
  await refreshCheques({ prompt: true });
  const tb = document.getElementById('tb');
  if (!chequesLoaded() && tb && inView()) {
    windowedTable(tb, { columns: ISSUED_COLUMNS.length }).message(fullRow(ISSUED_COLUMNS.length, 'خطا در دریافت'));
  }
}

export function filterIssuedCheques() {
  drawIssued({ top: true });
}

// The cheques of the chosen group that pass the live filter, in the tab's sort.
export function shownIssued(list = issuedChequeList(), today = todayJalali()) {
  const choice = sortChoice(SORT_KEY);
  const column = choice && SORT[choice.column];
  return filterByFields(issuedIn(list, issuedGroupKey(), today), FIELDS, state.filter, column ? { column, dir: choice.dir } : null);
}

export function bankNeedsMarkup(needs) {
  const part = (label, sum) => html`<span class="need"><span class="k">${label}</span> <b>${formatAmount(sum.value)} ریال</b></span>`;
  return html`<span class="lead">موجودی لازم در بانک برای چک‌های پاس‌نشده:</span>${part('امروز', needs.today)}${part('تا پایان هفته', needs.week)}${part('تا پایان ماه', needs.month)}`;
}

function drawBand(list, today) {
  const needs = document.getElementById('bank-needs');
  if (needs) setHtml(needs, bankNeedsMarkup(bankNeeds(list, today)));
  const band = document.getElementById('chq-groups');
  if (!band) return;
  const sums = summarizeIssued(list, today);
  const on = issuedGroupKey();
  setHtml(band, html`${ISSUED_GROUPS.map(({ key, label }) => {
    const s = sums.get(key);
    return html`<button type="button" class="tile chip-tile g-${key}${key === on ? ' on' : ''}" data-group="${key}" aria-pressed="${key === on}"><span class="k">${label}</span><b class="v">${formatAmount(s.sum.value)} ریال</b><small>${formatAmount(s.count)} چک</small></button>`;
  })}`);
  band.onclick = (ev) => {
    const tile = ev.target?.closest?.('[data-group]');
    if (!tile) return;
    state.issuedGroup = tile.dataset.group;
    drawIssued({ top: true });
  };
}

const prepared = new WeakSet();

function drawIssued({ top = false } = {}) {
  const tb = document.getElementById('tb');
  if (!tb || !inView() || !chequesLoaded()) return;
  const list = issuedChequeList();
  const today = todayJalali();
  drawBand(list, today);
  const rows = shownIssued(list, today);
  const table = windowedTable(tb, { columns: ISSUED_COLUMNS.length });
  sortableHead(tb.closest('table'), { pageKey: SORT_KEY, sortable: SORT.map(Boolean), onSort: () => drawIssued({ top: true }) });
  if (!rows.length) table.message(fullRow(ISSUED_COLUMNS.length, html`<strong>چکی نیست</strong>`));
  else table.show(rows, (c) => issuedRow(c || {}, today), { top });
  showCount(rows.length);
  tb.onclick = (ev) => {
    const btn = ev.target?.closest?.('[data-act]');
    if (!btn || !tb.contains(btn)) return;
    const cheque = rows.find((c) => c && String(c.id) === btn.dataset.id);
    if (cheque) openIssuedChequeDialog(cheque, btn.dataset.act === 'edit' ? null : btn.dataset.act);
  };
  wireListKeys(tb, rows, { columns: ISSUED_COLUMNS.length, open: (cheque) => openIssuedChequeDialog(cheque, null) });
  if (!prepared.has(list)) {
    prepared.add(list);
    prepareFilterFields(list, FIELDS);
  }
}

let editIcon = null;

export function issuedRow(c, today) {
  editIcon ??= trusted(icon('edit'));
  const status = issuedStatusOf(c);
  const due = issuedDueText(c, today);
  const late = due !== '' && dayNumber(c.check_date) < dayNumber(today);
  return html`<tr><td>${orDash(toPersianDigits(textOf(c.check_date)))}</td>${amountCell(c.amount)}<td><b>${orDash(c.check_no)}</b></td><td>${orDash(c.bank)}</td><td class="ltr-cell">${orDash(c.sayad_id)}</td><td class="clip">${orDash(purchaseName(c))}</td><td><span class="st st-${status}">${issuedStatusLabel(c)}</span></td><td class="${late ? 'late' : ''}">${orDash(due)}</td><td><div class="actions">${issuedNextStatuses(c).map(
    (to) => html`<button type="button" class="btn btn-g btn-s mv" data-act="${to}" data-id="${c.id}" title="${ISSUED_STATUSES[to].label}">${ISSUED_STATUSES[to].verb}</button>`,
  )}<button type="button" class="btn btn-g btn-icon btn-s" data-act="edit" data-id="${c.id}" title="بانک و یادداشت">${editIcon}</button></div></td></tr>`;
}

// The workbook's rows of the tab as shown, and its title.
export function issuedExportRows() {
  return shownIssued().map((c) => ({
    date: textOf(c.check_date),
    type: issuedStatusLabel(c),
    desc: [`چک ${textOf(c.check_no)}`, textOf(c.bank), textOf(c.sayad_id) && `صیادی ${textOf(c.sayad_id)}`, purchaseName(c) && `فاکتور خرید ${purchaseName(c)}`].filter(Boolean).join(' — '),
    amount: Number(c.amount) || 0,
  }));
}

export const issuedExportTitle = () => `${ISSUED_TAB}: ${issuedGroupOf(issuedGroupKey()).label}`;
