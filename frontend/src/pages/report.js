// Report page: one combined table of purchase invoices, receipts and sales invoices with a
// kind filter, a text search and a period; printing, and the Excel export with a CSV download
// when the host cannot be called. The table is windowed (only the rows in view are drawn), so
// printing and the export read the report's rows, never the drawn ones.
import { withPartyName } from '../core/parties.js';
import { paymentsOn } from '../core/receipt-money.js';
import { state } from '../core/state.js';
import { html } from '../core/html.js';
import { GetReport, ExportExcel } from '../core/host.js';
import { chequeList, chequesFollowed, issuedChequeList, refreshCheques } from '../core/cheque-book.js';
import { chequeTotalsByReceipt } from '../core/cheques.js';
import { formatAmount, searchFold, toPersianDigits } from '../core/digits.js';
import { todayJalali } from '../core/jalali.js';
import { showExportOutcome, showToast } from '../core/ui.js';
import { orDash } from '../core/texts.js';
import { attachDatePicker } from '../widgets/datepicker.js';
import { windowedTable } from '../widgets/windowed-table.js';
import { sortableHead } from '../widgets/sortable-head.js';
import { wireListKeys } from '../widgets/list-keys.js';
import { openInvoiceForm } from '../dialogs/invoice-dialog.js';
import { openReceiptForm } from '../dialogs/receipt-dialog.js';
import { askWindow, editRecord } from './lists.js';
import { everyRow, windowsOn } from '../core/record-windows.js';
import { byAmount, byDate, byText, sortChoice, sortRecords } from '../core/sorting.js';
import { sheetCount, writePrintout } from './report-print.js';
import { Glance, drawGlance, glanceFrame, glancePrintMarkup, wireGlance } from './report-glance.js';
import { periodLockMarkup, wirePeriodLock } from './period-lock.js';
import { showMargin, forgetMargins } from './report-margin.js';
import { loadReportVat, reportVatMarkup, vatPrintMarkup, vatWorkbookArgs } from './report-vat.js';
import { MoneyBand, fetchReportPayments } from './report-money.js';
import {
  allRecords,
  between,
  datesPresent,
  matchingQuickKey,
  periodCaption,
  periodLine,
  quickPeriod,
  quickPeriodsMarkup,
} from './report-period.js';

// The server's report lists, in display order, with the filter value and the label of each,
// the colour of its bars (its home circle's), whether its records carry the partner shares, and
// how a row's record opens (its entity and dialog, as its list opens it).
export const SOURCES = [
  { key: 'invoices', filter: 'invoice', label: 'فاکتور خرید', colour: '#2563eb', entity: 'invoice', edit: (r) => openInvoiceForm('buy', r) },
  { key: 'receipts', filter: 'receipt', label: 'دریافتی', colour: '#059669', shares: true, entity: 'receipt', edit: (r) => openReceiptForm(r), owing: true },
  { key: 'sales', filter: 'sale', label: 'فاکتور فروش', colour: '#7c3aed', entity: 'sale', edit: (r) => openInvoiceForm('sale', r) },
];

// Each built row's source and record, so that Enter on a marked row opens its record; kept
// beside the rows, which the printout and the export read as they are.
const origins = new WeakMap();

export const WORKBOOK_TITLE = 'گزارش سامانه حسابداری زلماوی - دارمیک';
export { PRINT_STYLE, PRINT_DELAY_MS } from './report-print.js';

// What each column sorts by, in the order of the table's columns.
const SORT_COLUMNS = [byDate('date'), byText('type'), byText('desc'), byAmount('amount')];
const SORT_PAGE = 'report';

const COLUMNS = 4;
const LOADING = 'در حال بارگذاری...';

// The period the date fields show and the rows cover. Each visit opens on every record; the
// fields stay empty until the first build knows the dates present.
let period = allRecords();
// The dates present in the last data a build got, for the quick choice "all".
let present = null;

const filled = (v) => v !== undefined && v !== null && v !== '';

export function reportPageBody() {
  return html`<div class="page-top"><div><h1>گزارش</h1><p>فیلتر لحظه‌ای و خروجی اکسل</p></div><div class="row"><button type="button" id="btn-print" class="btn btn-g btn-s">چاپ</button><button type="button" id="btn-xls-bottom" class="btn btn-p btn-s">خروجی اکسل</button></div></div>
${periodLockMarkup()}${glanceFrame()}${reportVatMarkup()}
<div class="card fill">
<div class="card-h"><span>گزارش ترکیبی</span>${quickPeriodsMarkup()}<div class="row wrap"><input type="text" id="r-from" class="filter-inp ltr" placeholder="از تاریخ"><input type="text" id="r-to" class="filter-inp ltr" placeholder="تا تاریخ"><select id="r-type" class="filter-inp"><option value="" selected>همه</option><option value="invoice">فاکتور خرید</option><option value="receipt">دریافتی</option><option value="sale">فاکتور فروش</option></select><input type="text" id="r-q" class="filter-inp" placeholder="جستجو..."></div></div>
<div class="tbl-wrap">${reportTable(messageRow(LOADING))}</div>
</div>`;
}

// The report's table around the given rows.
function reportTable(rows) {
  return html`<table class="tbl rows-fixed report"><thead><tr><th>تاریخ</th><th>نوع</th><th>شرح</th><th>مبلغ (ریال)</th></tr></thead><tbody id="tb">${rows}</tbody></table>`;
}

function messageRow(text) {
  return html`<tr><td colspan="${COLUMNS}" class="empty">${text}</td></tr>`;
}

const reportRow = (r) =>
  html`<tr><td>${orDash(r.date)}</td><td>${r.type}</td><td>${orDash(r.desc)}</td><td class="num">${formatAmount(r.amount)}</td></tr>`;

// What each report table body shows: the rows of its last build, or a message, and the
// summary of what it shows.
const shown = new WeakMap();

// `content.period`: the period its rows cover, named in the printout; `content.built`: the
// rows in the build's own order, `content.rows` the same in the table's sort.
function show(tb, content) {
  shown.set(tb, content);
  drawGlance(content.glance);
  showMargin(content.period);
}

// `known`: whether the message stands for an empty result (the summary then says 0) or for a
// build that got nothing to go by (the summary then shows dashes).
function showMessage(tb, text, known = false) {
  show(tb, { message: text, glance: new Glance(SOURCES, { known }), period, filters: currentFilters() });
  windowedTable(tb, { columns: COLUMNS }).message(messageRow(text));
}

// Makes `next` the report's period: both fields, the pressed quick choice and the period's name.
function setPeriod(next) {
  period = next;
  const from = document.getElementById('r-from');
  const to = document.getElementById('r-to');
  if (from) from.value = next.from;
  if (to) to.value = next.to;
  const key = matchingQuickKey(next, todayJalali());
  for (const chip of document.querySelectorAll('.periods [data-period]')) {
    const on = chip.dataset.period === key;
    chip.classList.toggle('on', on);
    chip.setAttribute('aria-pressed', String(on));
  }
  const name = document.getElementById('r-period-name');
  if (name) name.textContent = periodCaption(next);
}

// A date picked in one field: the rows run between the two fields from now on. A start after
// the end (or an end before the start) takes the other field along, to that one day.
function pickEnd(id, value) {
  let from = fieldValue('r-from');
  let to = fieldValue('r-to');
  if (from && to && from > to) {
    if (id === 'r-from') to = value;
    else from = value;
  }
  setPeriod(between(from, to));
  loadReport();
}

function chooseQuick(key) {
  const next = quickPeriod(key, todayJalali(), present);
  if (!next) return;
  setPeriod(next);
  loadReport();
}

// Wires the page's controls, then builds the report once.
export async function wireReportPage() {
  period = allRecords();
  present = null;
  forgetMargins();
  const on = (id, event, fn) => {
    const el = document.getElementById(id);
    if (el) el[`on${event}`] = fn;
    return el;
  };
  wirePeriodLock();
  on('btn-print', 'click', () => printReport());
  on('btn-xls-bottom', 'click', () => exportReport());
  for (const id of ['r-from', 'r-to']) {
    const field = document.getElementById(id);
    // The picker writes the field without an event of its own; its callback is the change.
    if (field) attachDatePicker(field, (value) => pickEnd(id, value));
  }
  for (const chip of document.querySelectorAll('.periods [data-period]')) {
    chip.onclick = () => chooseQuick(chip.dataset.period);
  }
  const tb = document.getElementById('tb');
  if (tb) sortableHead(tb.closest('table'), { pageKey: SORT_PAGE, sortable: SORT_COLUMNS.map(() => true), onSort: () => resort(tb) });
  on('r-type', 'change', () => loadReport());
  on('r-q', 'input', () => loadReport());
  setPeriod(period);
  wireGlance();
  drawGlance(new Glance(SOURCES, { known: false }));
  // The cheques' statuses are asked for once as the page opens, beside its first build; the
  // builds that follow each filter change use that answer.
  chequesAsked = chequesFollowed() ? refreshCheques() : null;
  paymentsAsked = fetchReportPayments();
  await loadReport();
}

let chequesAsked = null;
let paymentsAsked = null;
// The money lines of the build that left `_rep`, which the workbook carries under its total.
let builtMoney = null;
// Each receipt's cheques settled and pending, made once per cheque list.
const chequeTotals = new WeakMap();
function chequeTotalsOf(list) {
  let totals = chequeTotals.get(list);
  if (!totals) chequeTotals.set(list, (totals = chequeTotalsByReceipt(list)));
  return totals;
}

function fieldValue(id) {
  const el = document.getElementById(id);
  return el ? el.value : '';
}

// The kind and search filters as the user set them, named in the printout.
function currentFilters() {
  const type = fieldValue('r-type');
  return { type: SOURCES.find((s) => s.filter === type)?.label ?? 'همه', query: fieldValue('r-q') };
}

// The build's rows in the report's sort (as they came while no column was chosen).
function sorted(rows) {
  const choice = sortChoice(SORT_PAGE);
  const column = choice && SORT_COLUMNS[choice.column];
  return column ? sortRecords(rows, column, choice.dir) : rows;
}

// A column title clicked: the last build's rows again in the new order, from the first row.
function resort(tb) {
  const content = shown.get(tb);
  if (!content?.built) return;
  const rows = sorted(content.built);
  state._rep = rows;
  shown.set(tb, { ...content, rows });
  windowedTable(tb, { columns: COLUMNS }).show(rows, reportRow, { top: true });
  wireRowKeys(tb, rows);
}

// The rows by the keys, as a list's: Down from the search box, the arrows, and Enter opening the
// marked row's record in its dialog where the record has an id.
function wireRowKeys(tb, rows) {
  wireListKeys(tb, rows, {
    columns: COLUMNS,
    filter: document.getElementById('r-q'),
    idOf: (row) => row,
    open: (row) => {
      const origin = origins.get(row);
      if (!origin || origin.rec?.id === undefined || origin.rec?.id === null) return;
      editRecord({ entity: origin.src.entity, edit: origin.src.edit }, origin.rec);
    },
  });
}

// A receipt's line where the server keeps payments: its sales invoice's number as it is now (the
// server's row reads it) and what that invoice still owes.
function withRemainder(desc, rec) {
  if (!paymentsOn() || !filled(rec.sale_remainder)) return desc;
  const owes = `ماندهٔ فاکتور ${formatAmount(rec.sale_remainder)} ریال`;
  return desc ? `${desc} — ${owes}` : owes;
}

// The report rows of the server's data under the page's current filters, in display order;
// each kept row is also counted in `glance`, when one is given.
export function buildRows(data, typeFilter, query, range, glance = null) {
  const rows = [];
  for (const [i, src] of SOURCES.entries()) {
    if (typeFilter && typeFilter !== src.filter) continue;
    const list = Array.isArray(data[src.key]) ? data[src.key] : [];
    for (const rec of list) {
      const named = withPartyName(filled(rec.invoice_no) ? rec.invoice_no : filled(rec.description) ? rec.description : '', rec);
      const desc = src.owing ? withRemainder(named, rec) : named;
      const row = { date: rec.date, type: src.label, desc, amount: rec.total_amount };
      const dateText = filled(row.date) ? String(row.date) : '';
      if (query && !searchFold(desc).includes(query) && !dateText.includes(query)) continue;
      // Date texts are zero-padded YYYY/MM/DD, so text order is date order.
      if (range && !(range.from <= dateText && dateText <= range.to)) continue;
      rows.push(row);
      origins.set(row, { src, rec });
      glance?.add(i, rec, row);
    }
  }
  return rows;
}

export async function loadReport() {
  const tb = document.getElementById('tb');
  if (!tb) return;
  try {
    const [res, , payments] = await Promise.all([GetReport({}), chequesAsked, paymentsAsked]);
    if (!res || res.success !== true || !res.data) {
      showMessage(tb, 'داده‌ای نیست');
      return;
    }
    present = datesPresent(res.data, SOURCES);
    // Every record: the fields follow the dates this data holds (today's when it holds none).
    if (period.all) setPeriod(allRecords(present ?? { from: todayJalali(), to: todayJalali() }));
    const range = period.all ? null : period;
    const cheques = chequesFollowed() ? chequeTotalsOf(chequeList()) : null;
    // Where the server keeps payments, money in, in hand and out apart (pages/report-money.js).
    const money = paymentsOn() ? new MoneyBand({ receiptCheques: cheques, payments, issued: issuedChequeList(), range }) : null;
    const glance = new Glance(SOURCES, { cheques, money });
    const filters = currentFilters();
    const built = buildRows(res.data, fieldValue('r-type'), searchFold(filters.query), range, glance);
    const rows = sorted(built);
    state._rep = rows;
    state._repPeriod = period;
    builtMoney = money;
    loadReportVat(period).catch(() => {});
    if (!rows.length) {
      showMessage(tb, 'موردی نیست', true);
      return;
    }
    show(tb, { rows, built, glance, period, filters });
    // Every build follows a change of the filters: it starts at the first row.
    windowedTable(tb, { columns: COLUMNS }).show(rows, reportRow, { top: true });
    wireRowKeys(tb, rows);
  } catch {
    showMessage(tb, 'خطا');
  }
}

// The printout: the rows of the table's last build in its order (or its message), with the
// period and the filters they were taken with. A long report says first how many pages it is;
// the document is then written in steps (pages/report-print.js).
export function printReport() {
  const tb = document.getElementById('tb');
  if (!tb) {
    showToast('جدولی برای چاپ نیست', 'error');
    return null;
  }
  const content = shown.get(tb) ?? { message: LOADING, glance: new Glance(SOURCES, { known: false }), period, filters: currentFilters() };
  const pages = content.rows ? sheetCount(content.rows.length) : 1;
  const w = window.open('', '_blank', 'width=900,height=700');
  if (!w) {
    window.print();
    return null;
  }
  if (pages > 1) showToast(`سند چاپ ${toPersianDigits(pages)} صفحه است؛ در حال آماده‌سازی…`, 'info');
  // The cells are made by `html`, so the records' values arrive as text.
  return writePrintout(w, {
    rows: content.rows,
    message: content.message,
    rowMarkup: reportRow,
    // The seasons' VAT drawn last on the page goes under the summary.
    glance: html`${glancePrintMarkup(content.glance)}${vatPrintMarkup()}`,
    periodText: periodLine(content.period),
    filters: content.filters ?? currentFilters(),
    printedAt: new Date(),
  });
}

// Rows from the cached lists, for an export before any report was built.
function rowsFromCache() {
  return [
    ...state.inv.map((r) => ({ date: r.date, type: SOURCES[0].label, desc: r.invoice_no || '', amount: r.total_amount })),
    ...state.rec.map((r) => ({ date: r.date, type: SOURCES[1].label, desc: '', amount: r.total_amount })),
    ...state.sale.map((r) => ({ date: r.date, type: SOURCES[2].label, desc: r.description || '', amount: r.total_amount })),
  ];
}

// The same rows read from the server a window at a time, where the page holds no lists
// (windows): only the four values of each row are kept.
async function rowsFromWindows() {
  const rows = [];
  const descs = [(r) => r.invoice_no || '', () => '', (r) => r.description || ''];
  for (const [i, src] of SOURCES.entries()) {
    for await (const part of everyRow(askWindow(src.entity))) {
      for (const r of part.rows) rows.push({ date: r?.date, type: src.label, desc: descs[i](r || {}), amount: r?.total_amount });
    }
  }
  return rows;
}

// A field of the CSV file; quoted when it holds a separator, a quote or a line break, so the
// row keeps its four fields. A text that a spreadsheet would take for a formula (it begins
// with =, +, -, @, a tab or a carriage return) gets a leading apostrophe, so it is shown and
// never run; numbers stay numbers.
function csvField(value) {
  let text = value === undefined || value === null ? '' : String(value);
  if (typeof value === 'string' && /^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function csvText(rows) {
  const lines = [['تاریخ', 'نوع', 'شرح', 'مبلغ'], ...rows.map((r) => [r.date, r.type, r.desc, r.amount])];
  return '\uFEFF' + lines.map((fields) => fields.map(csvField).join(',')).join('\n');
}

// Hands the file to the window's download; throws when that cannot even be started.
function downloadCsv(rows) {
  const blob = new Blob([csvText(rows)], { type: 'text/csv;charset=utf-8' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = `گزارش-${Date.now()}.csv`;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export async function exportReport() {
  showToast('در حال ساخت فایل اکسل...', 'info');
  // Only before any build do the cached lists stand in; a build that left no row exports
  // an empty report, as the table shows.
  const built = Array.isArray(state._rep);
  let rows;
  try {
    rows = built ? state._rep : windowsOn() ? await rowsFromWindows() : rowsFromCache();
  } catch {
    showToast('ردیف‌های گزارش دریافت نشد', 'error');
    return;
  }
  const periodText = periodLine(built && state._repPeriod ? state._repPeriod : allRecords());
  const payload = rows.map((r) => ({
    date: r.date || '',
    type: r.type || '',
    desc: r.desc || '',
    amount: r.amount || 0,
  }));
  let res;
  try {
    // The seasons' VAT, when the period holds some, and the band's money lines, where the server
    // keeps payments.
    const [vat] = vatWorkbookArgs();
    const lines = built && paymentsOn() && builtMoney ? builtMoney.workbookLines() : undefined;
    res = await ExportExcel(payload, WORKBOOK_TITLE, periodText, vat, lines);
  } catch {
    try {
      downloadCsv(rows);
    } catch {
      showToast('دانلود فایل CSV ممکن نشد', 'error');
      return;
    }
    showToast('خروجی CSV دانلود شد', 'success');
    return;
  }
  showExportOutcome(res);
}
