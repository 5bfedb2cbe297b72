// The parties page, on a server that keeps customers and suppliers: three views in tabs. The
// list (name, kind, phone, balance, cheques in hand, what is owed beyond 30 days; filtered and
// sorted by any column), a party's statement (Jalali quick periods, the opening balance, every
// document with the running balance, the closing balance and the cheques not yet cleared) and
// the balances by age with their totals. The statement and the ages print and go to a workbook;
// both read the server's answer, never the drawn rows.
//
// On a server whose sign-in listed `windows` the list asks for the rows in view
// (core/record-windows.js), filtered and sorted by the server; the statement's choice of party
// and the ages still read the whole list of balances, asked for only on those views.
import { state } from '../core/state.js';
import { html, isolated, setHtml } from '../core/html.js';
import { ExportExcel, GetStatement, ListPartyBalances } from '../core/host.js';
import { formatAmount, toPersianDigits } from '../core/digits.js';
import { todayJalali } from '../core/jalali.js';
import { showToast } from '../core/ui.js';
import { reloadPage } from '../core/reload.js';
import { APP_TITLE, DASH, orDash, textOf } from '../core/texts.js';
import {
  AGE_KEYS, AGE_LABELS, agingRows, balanceTotals, entryType, kindLabel, partyById, refreshParties, statementRows,
} from '../core/parties.js';
import { openPartyDialog } from '../dialogs/party-dialog.js';
import { openDeletedRecords } from '../dialogs/deleted-records.js';
import { hasFeature } from '../core/features.js';
import { fullRow, showCount, FILTER_PAUSE_MS } from './lists.js';
import { QUICK_PERIODS, quickPeriod, periodLine, between, allRecords } from './report-period.js';
import { PRINT_DELAY_MS } from './report.js';
import { WindowedRecords, windowsOn } from '../core/record-windows.js';
import { windowedTable } from '../widgets/windowed-table.js';

export const PARTIES_TITLE = 'طرف حساب‌ها';
const VIEWS = [['list', 'فهرست'], ['statement', 'صورت حساب'], ['aging', 'مانده و سن بدهی']];

// The list's columns: header, the value sorted by, and the cell.
const overdue = (b) => (Number(b.overdue_31_60) || 0) + (Number(b.overdue_61_90) || 0) + (Number(b.overdue_over_90) || 0);
const LIST_COLUMNS = [
  { label: 'نام', value: (b) => textOf(b.name), cell: (b) => html`<td><b>${isolated(textOf(b.name))}</b></td>` },
  { label: 'نوع', value: (b) => kindLabel(b.kind), cell: (b) => html`<td>${kindLabel(b.kind)}</td>` },
  { label: 'تلفن', value: (b) => textOf(b.phone), cell: (b) => html`<td>${orDash(toPersianDigits(textOf(b.phone)))}</td>` },
  { label: 'مانده (ریال)', value: (b) => Number(b.balance) || 0, cell: (b) => amount(b.balance) },
  { label: 'چک نزد ما', value: (b) => Number(b.cheques_in_hand) || 0, cell: (b) => amount(b.cheques_in_hand) },
  { label: 'معوق بیش از ۳۰ روز', value: overdue, cell: (b) => amount(overdue(b), overdue(b) > 0) },
];
// The server's sort column of each of the list's columns, in their order.
const SERVER_SORT = ['name', 'kind', 'phone', 'balance', 'cheques_in_hand', 'overdue'];
const amount = (v, late = false) => html`<td class="num${late ? ' late' : ''}">${formatAmount(Number(v) || 0)}</td>`;

const view = () => (VIEWS.some(([k]) => k === state.partyView) ? state.partyView : 'list');
let balances = [];
let statement = null;

export function partiesPageBody() {
  const v = view();
  return html`<div class="page-top"><div><h1>${PARTIES_TITLE}</h1><p>مشتریان و تأمین‌کنندگان: مانده، صورت حساب و سن بدهی</p></div>
<div class="row">${v === 'list' ? '' : html`<button type="button" id="pt-print" class="btn btn-g btn-s">چاپ</button><button type="button" id="pt-xls" class="btn btn-g btn-s">خروجی اکسل</button>`}<div class="tabs" role="tablist">${VIEWS.map(
    ([k, label]) => html`<button type="button" role="tab" class="tab${k === v ? ' on' : ''}" data-view="${k}">${label}</button>`,
  )}</div></div></div>
${v === 'statement' ? statementControls() : ''}
<div class="card fill">
<div class="card-h"><span id="pt-caption">${VIEWS.find(([k]) => k === v)[1]}</span><div class="row">${v === 'list' ? html`<input class="filter-inp" id="live-filter" type="text" placeholder="جستجوی لحظه‌ای..." value="${state.filter || ''}"><span class="badge" id="cnt">۰ مورد</span>` : ''}</div></div>
<div class="tbl-wrap"><table class="tbl list parties-${v}${v === 'list' && windowsOn() ? ' rows-fixed' : ''}"><thead id="pt-head"></thead><tbody id="tb">${fullRow(8, 'در حال بارگذاری...')}</tbody></table></div>
</div>${v === 'statement' ? html`<div class="card" id="pt-pending"></div>` : ''}`;
}

function statementControls() {
  return html`<div class="card st-ctl"><div class="row"><label for="pt-party">طرف حساب</label><select class="inp" id="pt-party"></select>
<label for="pt-from">از</label><input class="inp" id="pt-from" type="text" placeholder="1404/01/01"><label for="pt-to">تا</label><input class="inp" id="pt-to" type="text" placeholder="1404/12/29"><button type="button" class="btn btn-p btn-s" id="pt-show">نمایش</button></div>
<div class="periods" role="group" aria-label="دوره">${QUICK_PERIODS.map((q) => html`<button type="button" class="chip" data-period="${q.key}">${q.label}</button>`)}</div></div>`;
}

export async function loadPartiesPage() {
  for (const tab of document.querySelectorAll('#main .tabs [data-view]')) {
    tab.onclick = () => {
      if (tab.dataset.view === view()) return;
      state.partyView = tab.dataset.view;
      state.filter = '';
      const main = document.getElementById('main');
      if (main) setHtml(main, partiesPageBody());
      reloadPage();
    };
  }
  document.getElementById('pt-print')?.addEventListener('click', () => printView());
  document.getElementById('pt-xls')?.addEventListener('click', () => exportPartiesPage());
  offerDeletedParties();
  // The list in windows asks for its own rows (unless the server answered it whole before).
  const wholeBalances = !(view() === 'list' && windowsOn() && !serverSentWhole);
  await Promise.all([wholeBalances ? loadBalances() : null, refreshParties().catch(() => {})]);
  if (view() === 'statement') await wireStatement();
  else drawView();
}

// The list's way to the deleted parties, where the server keeps a history.
function offerDeletedParties() {
  const row = document.querySelector('#main .card-h .row');
  if (!hasFeature('history') || view() !== 'list' || !row || row.querySelector('#deleted-open')) return;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'btn btn-g btn-s';
  button.id = 'deleted-open';
  button.textContent = 'حذف‌شده‌ها';
  button.onclick = () =>
    openDeletedRecords({ title: PARTIES_TITLE, entity: 'party', columns: ['نام', 'نوع', 'تلفن', ''] }, (p) =>
      html`<td><b>${isolated(textOf(p.name))}</b></td><td>${kindLabel(p.kind)}</td><td>${orDash(toPersianDigits(textOf(p.phone)))}</td>`);
  row.prepend(button);
}

let filterTimer = 0;
export function filterPartiesPage() {
  if (view() !== 'list' || !windowsOn()) return drawView();
  clearTimeout(filterTimer);
  filterTimer = setTimeout(drawView, FILTER_PAUSE_MS);
}

export function openNewParty() {
  openPartyDialog(null, { onSaved: () => reloadPage() });
}

async function loadBalances() {
  let result;
  try {
    result = await ListPartyBalances({});
  } catch {
    result = null;
  }
  if (result?.success === true && Array.isArray(result.data)) balances = result.data;
  else showToast(result?.message || 'خطا در دریافت مانده‌ها', 'error');
}

// The list's rows that pass the filter, sorted by the chosen column (ties keep the server's order).
export function shownBalances(rows, filter, sort) {
  const needle = textOf(filter).toLowerCase();
  const kept = rows.filter((b) => !needle || `${textOf(b.name)} ${textOf(b.phone)}`.toLowerCase().includes(needle));
  const col = LIST_COLUMNS[sort?.column];
  if (!col) return kept;
  const sign = sort.direction === 'desc' ? -1 : 1;
  return kept
    .map((b, i) => [b, i])
    .sort(([a, i], [b, j]) => {
      const x = col.value(a), y = col.value(b);
      const c = typeof x === 'number' ? x - y : String(x).localeCompare(String(y), 'fa');
      return sign * c || i - j;
    })
    .map(([b]) => b);
}

function drawView() {
  const head = document.getElementById('pt-head');
  const tb = document.getElementById('tb');
  if (!head || !tb) return;
  if (view() === 'list') drawList(head, tb);
  else if (view() === 'aging') drawAging(head, tb);
}

function drawList(head, tb) {
  const sort = state.partySort ?? { column: 0, direction: 'asc' };
  drawListHead(head, sort);
  if (windowsOn() && !serverSentWhole) return drawListWindows(tb, sort);
  const rows = shownBalances(balances, state.filter, sort);
  setHtml(tb, rows.length ? html`${rows.map(listRow)}` : noParties());
  showCount(rows.length);
  wireListRows(tb);
}

const noParties = () => fullRow(LIST_COLUMNS.length + 1, html`<strong>طرف حسابی نیست</strong>`);
const listRow = (b) =>
  html`<tr>${LIST_COLUMNS.map((c) => c.cell(b))}<td><div class="actions"><button type="button" class="btn btn-g btn-s" data-act="statement" data-id="${textOf(b.party_id)}">صورت حساب</button><button type="button" class="btn btn-g btn-s" data-act="edit" data-id="${textOf(b.party_id)}">ویرایش</button></div></td></tr>`;

function drawListHead(head, sort) {
  setHtml(head, html`<tr>${LIST_COLUMNS.map(
    (c, i) => html`<th><button type="button" class="sort" data-col="${i}">${c.label}${sort.column === i ? (sort.direction === 'asc' ? ' ▲' : ' ▼') : ''}</button></th>`,
  )}<th>عملیات</th></tr>`);
  head.onclick = (ev) => {
    const b = ev.target?.closest?.('[data-col]');
    if (!b) return;
    const column = Number(b.dataset.col);
    state.partySort = { column, direction: sort.column === column && sort.direction === 'asc' ? 'desc' : 'asc' };
    drawView();
  };
}

// The list in windows: the newest asked for is drawn alone, from its first row when its filter
// or sort is not the one drawn. A server that answers with the whole list (one whose balances
// take no window) is drawn as before.
let windowsAsked = 0;
let serverSentWhole = false;
let drawnAs = null;
async function drawListWindows(tb, sort) {
  const asked = ++windowsAsked;
  const filter = state.filter || '';
  let whole = null;
  const ask = async (window) => {
    const result = await ListPartyBalances({ window });
    if (result?.success === true && Array.isArray(result.data)) whole = result.data;
    return result;
  };
  const records = new WindowedRecords(ask, { filter, sort: { column: SERVER_SORT[sort.column], direction: sort.direction } });
  let ok;
  try {
    ok = await records.first();
  } catch {
    ok = null;
  }
  if (asked !== windowsAsked || !tb.isConnected) return;
  if (whole) {
    serverSentWhole = true;
    balances = whole;
    drawView();
    return;
  }
  const table = windowedTable(tb, { columns: LIST_COLUMNS.length + 1 });
  if (ok === null && !table.records) {
    table.message(fullRow(LIST_COLUMNS.length + 1, 'خطا در دریافت مانده‌ها'));
    return;
  }
  if (ok === null) return;
  const as = `${filter}\u0000${sort.column}\u0000${sort.direction}`;
  if (!records.length) table.message(noParties());
  else table.show(records, listRow, { top: drawnAs !== null && drawnAs !== as });
  drawnAs = as;
  showCount(records.length);
  wireListRows(tb);
}

function wireListRows(tb) {
  tb.onclick = (ev) => {
    const btn = ev.target?.closest?.('[data-act]');
    if (!btn) return;
    const id = Number(btn.dataset.id);
    if (btn.dataset.act === 'statement') {
      state.partyView = 'statement';
      state.statementParty = id;
      const main = document.getElementById('main');
      if (main) setHtml(main, partiesPageBody());
      reloadPage();
    } else {
      const party = partyById(id);
      if (party) openPartyDialog(party, { onSaved: () => reloadPage() });
    }
  };
}

function drawAging(head, tb) {
  setHtml(head, html`<tr><th>نام</th>${AGE_LABELS.map((l) => html`<th>${l}</th>`)}<th>طلب از او</th><th>بدهی به او</th><th>مانده</th></tr>`);
  const totals = balanceTotals(balances);
  const row = (b, name) => html`<tr>${name}${AGE_KEYS.map((k) => amount(b[k], k === 'overdue_over_90' && Number(b[k]) > 0))}${amount(b.receivable)}${amount(b.payable)}${amount(b.balance)}</tr>`;
  setHtml(tb, html`${balances.map((b) => row(b, html`<td><b>${isolated(textOf(b.name))}</b></td>`))}${row(totals, html`<td><b>جمع</b></td>`)}`);
}

// ----- the statement -----

let statementPeriod = allRecords();

async function wireStatement() {
  const select = document.getElementById('pt-party');
  const parties = balances.map((b) => ({ id: b.party_id, name: b.name }));
  setHtml(select, html`${parties.map((p) => html`<option value="${textOf(p.id)}">${textOf(p.name)}</option>`)}`);
  if (state.statementParty !== undefined) select.value = String(state.statementParty);
  const from = document.getElementById('pt-from');
  const to = document.getElementById('pt-to');
  from.value = statementPeriod.all ? '' : statementPeriod.from;
  to.value = statementPeriod.all ? '' : statementPeriod.to;
  for (const chip of document.querySelectorAll('#main [data-period]')) {
    chip.onclick = () => {
      const p = quickPeriod(chip.dataset.period, todayJalali(), { from: '', to: '' });
      from.value = p.all ? '' : p.from;
      to.value = p.all ? '' : p.to;
      showStatement();
    };
  }
  document.getElementById('pt-show').onclick = () => showStatement();
  select.onchange = () => showStatement();
  if (parties.length) await showStatement();
  else setHtml(document.getElementById('tb'), fullRow(6, 'طرف حسابی نیست'));
}

async function showStatement() {
  const select = document.getElementById('pt-party');
  const from = document.getElementById('pt-from').value.trim();
  const to = document.getElementById('pt-to').value.trim();
  state.statementParty = Number(select.value);
  statementPeriod = from || to ? between(from, to) : allRecords();
  const data = { party_id: state.statementParty };
  if (from) data.from = from;
  if (to) data.to = to;
  let result;
  try {
    result = await GetStatement(data);
  } catch {
    result = null;
  }
  if (result?.success !== true) {
    showToast(result?.message || 'خطا در دریافت صورت حساب', 'error');
    return;
  }
  statement = result.data;
  drawStatement();
}

const statementHead = () => html`<tr><th>تاریخ</th><th>نوع</th><th>شماره / شرح</th><th>بدهکار</th><th>بستانکار</th><th>مانده</th></tr>`;

function statementBody(s) {
  return html`${statementLines(s)}`;
}

function statementLines(s) {
  const line = (date, type, desc, debit, credit, balance) =>
    html`<tr><td>${orDash(toPersianDigits(textOf(date)))}</td><td>${type}</td><td class="clip">${desc ? isolated(desc) : DASH}</td>${debit === null ? html`<td></td>` : amount(debit)}${credit === null ? html`<td></td>` : amount(credit)}<td class="num"><b>${formatAmount(Number(balance) || 0)}</b></td></tr>`;
  const entries = Array.isArray(s.entries) ? s.entries : [];
  return [
    line(s.from, 'ماندهٔ آغاز دوره', '', null, null, s.opening_balance),
    ...entries.map((e) =>
      line(e.date, entryType(e), [textOf(e.number), textOf(e.description)].filter(Boolean).join(' — '), e.debit, e.credit, e.balance),
    ),
    line(s.to, 'ماندهٔ پایان دوره', '', s.total_debit, s.total_credit, s.closing_balance),
  ];
}

function pendingMarkup(s) {
  const cheques = Array.isArray(s.pending_cheques) ? s.pending_cheques : [];
  if (!cheques.length) return html`<div class="card-h"><span>چک وصول‌نشده‌ای نیست</span></div>`;
  return html`<div class="card-h"><span>چک‌های وصول‌نشده</span></div><table class="tbl"><thead><tr><th>سررسید</th><th>شماره چک</th><th>بانک</th><th>مبلغ (ریال)</th></tr></thead><tbody>${cheques.map(
    (c) => html`<tr><td>${toPersianDigits(textOf(c.check_date))}</td><td>${orDash(c.check_no)}</td><td>${orDash(c.bank)}</td>${amount(c.amount)}</tr>`,
  )}</tbody></table>`;
}

function drawStatement() {
  const head = document.getElementById('pt-head');
  const tb = document.getElementById('tb');
  if (!head || !tb || !statement) return;
  setHtml(head, statementHead());
  setHtml(tb, statementBody(statement));
  const pending = document.getElementById('pt-pending');
  if (pending) setHtml(pending, pendingMarkup(statement));
  const caption = document.getElementById('pt-caption');
  if (caption) caption.textContent = `صورت حساب ${textOf(statement.party?.name)} — ${periodLine(statementPeriod)}`;
}

// ----- print and workbook -----

function printed() {
  if (view() === 'statement' && statement) {
    return {
      title: `صورت حساب ${textOf(statement.party?.name)}`,
      period: periodLine(statementPeriod),
      head: statementHead(),
      rows: statementLines(statement),
      tail: pendingMarkup(statement),
    };
  }
  const head = html`<tr><th>نام</th>${AGE_LABELS.map((l) => html`<th>${l}</th>`)}<th>طلب از او</th><th>بدهی به او</th><th>مانده</th></tr>`;
  const cells = (b) => html`${AGE_KEYS.map((k) => amount(b[k]))}${amount(b.receivable)}${amount(b.payable)}${amount(b.balance)}`;
  return {
    title: 'مانده و سن بدهی طرف حساب‌ها',
    period: `تا تاریخ ${toPersianDigits(todayJalali())}`,
    head,
    rows: [...balances.map((b) => html`<tr><td>${textOf(b.name)}</td>${cells(b)}</tr>`), html`<tr><td><b>جمع</b></td>${cells(balanceTotals(balances))}</tr>`],
    tail: '',
  };
}

// The report's print style, with a subtitle and the pages the printout lays out itself, each
// with its number at its foot (engines that print web pages mostly draw no page margin boxes);
// the window's content policy allows it by its hash (src/shell/page_server.h).
export const PARTY_PRINT_STYLE = [
  'body{font-family:Tahoma,Arial,sans-serif;padding:24px;color:#111}',
  'h1{font-size:18px;margin-bottom:4px}',
  '.meta{color:#555;font-size:12px;margin-bottom:16px}',
  'table{width:100%;border-collapse:collapse;font-size:13px}',
  'th,td{border:1px solid #333;padding:8px;text-align:center}',
  'th{background:#eee}',
  'h2{font-size:15px;margin:4px 0}',
  '@page{size:A4;margin:14mm 12mm}',
  '.page{break-after:page}.page:last-child{break-after:auto}',
  '.foot{text-align:center;font-size:11px;color:#555;margin-top:8px}',
].join('');

// Rows a printed page holds: the first also holds the titles.
export const FIRST_PAGE_ROWS = 22;
export const PAGE_ROWS = 27;

// Right to left, the firm's title, the period, the day it was printed, then the rows in pages
// of their own, each under the table's head and with its number ("صفحهٔ ۱ از ۳") at its foot.
export function printDocument({ title, period, head, rows, tail }, today = todayJalali()) {
  const meta = html`<div class="meta">${period}</div><div class="meta">تاریخ چاپ: ${toPersianDigits(today)}</div>`;
  const pages = [rows.slice(0, FIRST_PAGE_ROWS)];
  for (let i = FIRST_PAGE_ROWS; i < rows.length; i += PAGE_ROWS) pages.push(rows.slice(i, i + PAGE_ROWS));
  const markup = html`${pages.map(
    (page, i) => html`<section class="page"><table><thead>${head}</thead><tbody>${page}</tbody></table>${i === pages.length - 1 ? tail : ''}<div class="foot">صفحهٔ ${toPersianDigits(i + 1)} از ${toPersianDigits(pages.length)}</div></section>`,
  )}`;
  return `<!DOCTYPE html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>${html`${title}`}</title><style>${PARTY_PRINT_STYLE}</style></head><body><h1>${html`${APP_TITLE}`}</h1><h2>${html`${title}`}</h2>${meta}${markup}</body></html>`;
}

function printView() {
  const doc = printDocument(printed());
  const w = window.open('', '_blank', 'width=900,height=700');
  if (!w) {
    window.print();
    return;
  }
  w.document.open();
  w.document.write(doc);
  w.document.close();
  setTimeout(() => {
    w.focus();
    w.print();
  }, PRINT_DELAY_MS);
}

// The view's rows in the workbook's four columns.
export function partyExportRows() {
  if (view() === 'statement' && statement) return statementRows(statement);
  return agingRows(balances, todayJalali());
}

export async function exportPartiesPage() {
  const { title, period } = printed();
  showToast('در حال ساخت فایل اکسل...', 'info');
  let res;
  try {
    res = await ExportExcel(partyExportRows(), title, period);
  } catch {
    showToast('ساخت فایل اکسل ممکن نشد', 'error');
    return;
  }
  if (res?.success === true) showToast('فایل اکسل باز شد', 'success');
  else showToast(res?.message || 'خطا', 'error');
}
