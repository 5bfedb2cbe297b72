// A record list's printout and workbook, on a server whose sign-in listed `windows`: the page
// holds only the rows in view, so both read every row that matches the list's filter, in its
// sort, from the server a window at a time (core/record-windows.js), saying how far they are in
// the list's header. The printout writes each window's sheets into its window and lets the
// records go; the workbook keeps only its four columns of each row, which the one ExportExcel
// call needs whole.
import { state } from '../core/state.js';
import { html, setHtml } from '../core/html.js';
import { ExportExcel } from '../core/host.js';
import { everyRow, windowsOn } from '../core/record-windows.js';
import { toPersianDigits } from '../core/digits.js';
import { isolatedText } from '../core/bidi.js';
import { APP_TITLE } from '../core/texts.js';
import { showExportOutcome, showToast } from '../core/ui.js';
import { askWindow, rowCells, serverSort } from './lists.js';
import { FIRST_SHEET_ROWS, PRINT_DELAY_MS, PRINT_STYLE, ROWS_PER_SHEET, pageLine, printDateLine, sheetCount } from './report-print.js';

// Per entity: a row in the workbook's four columns (date, kind, description, amount), as the
// report's workbook has it.
const WORKBOOK_ROWS = {
  invoice: (r) => ({ date: r.date || '', type: 'فاکتور خرید', desc: r.invoice_no || '', amount: r.total_amount || 0 }),
  receipt: (r) => ({ date: r.date || '', type: 'دریافتی', desc: '', amount: r.total_amount || 0 }),
  sale: (r) => ({ date: r.date || '', type: 'فاکتور فروش', desc: r.description || '', amount: r.total_amount || 0 }),
};

// Sheets written into the print window in one step, between which the page's own work runs.
const SHEETS_A_STEP = 8;

let busy = false;

// After the page's list is drawn: the two buttons in the list's header, once.
export function offerListOutput(page) {
  if (!windowsOn() || state.page !== page.key) return;
  const row = document.querySelector('#main .card-h .row');
  if (!row || row.querySelector('#list-print')) return;
  const holder = document.createElement('span');
  setHtml(
    holder,
    html`<span class="progress" id="list-progress" aria-live="polite"></span><button class="btn btn-g btn-s" id="list-print" type="button">چاپ</button><button class="btn btn-g btn-s" id="list-xls" type="button">خروجی اکسل</button>`,
  );
  holder.querySelector('#list-print').onclick = () => printList(page);
  holder.querySelector('#list-xls').onclick = () => exportList(page);
  row.prepend(...holder.childNodes);
}

function progress(text) {
  const line = document.getElementById('list-progress');
  if (line) line.textContent = text;
}

const doneLine = (what, done, total) => `${what}: ${toPersianDigits(done)} از ${toPersianDigits(total)} ردیف`;

// The line naming the filter the rows were taken with, as the user typed it.
export const filterText = (filter) => (filter ? `جستجو: «${isolatedText(filter)}»` : 'همهٔ ردیف‌ها');

// The list's rows as they come, with what it was asked with.
function listRows(page) {
  const filter = state.filter || '';
  return { filter, rows: everyRow(askWindow(page.entity), { filter, sort: serverSort(page) }) };
}

const nextTask = () => new Promise((r) => setTimeout(r, 0));

// The printout: the title, the filter and the print date on the first sheet, each sheet's rows
// under the list's head with its page number at its foot.
export async function printList(page) {
  if (busy) return false;
  // Opened on the click itself, so that it is the user's window; written as the rows come.
  const w = window.open('', '_blank', 'width=900,height=700');
  if (!w) {
    showToast('پنجرهٔ چاپ باز نشد', 'error');
    return false;
  }
  busy = true;
  try {
    return await writeListPrintout(w, page, listRows(page), new Date());
  } catch {
    showToast('ردیف‌های فهرست برای چاپ دریافت نشد', 'error');
    if (!w.closed) w.close();
    return false;
  } finally {
    busy = false;
    progress('');
  }
}

async function writeListPrintout(w, page, { filter, rows }, printedAt) {
  const cells = rowCells(page.entity);
  const head = html`<thead><tr>${page.columns.slice(0, -1).map((c) => html`<th>${c}</th>`)}</tr></thead>`;
  const doc = w.document;
  doc.open();
  doc.write(
    `<!DOCTYPE html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>چاپ ${html`${page.title}`}</title><style>${PRINT_STYLE}</style></head><body><p class="building" id="building">در حال آماده‌سازی سند چاپ…</p>`,
  );
  let sheets = 1;
  let sheet = 0;
  let onSheet = [];
  const sheetMarkup = (i, body) => {
    const opening = html`<section class="${i === sheets - 1 ? 'sheet last' : 'sheet'}">`;
    const top =
      i === 0
        ? html`${opening}<h1>${APP_TITLE}</h1><div class="meta">${page.title}</div><div class="meta">${filterText(filter)}</div><div class="meta">${printDateLine(printedAt)}</div>`
        : html`${opening}<p class="run">${APP_TITLE} — ${page.title}</p>`;
    return html`${top}<table class="rows">${head}<tbody>${body}</tbody></table><p class="folio">${pageLine(i, sheets)}</p></section>`.toString();
  };
  const room = (i) => (i === 0 ? FIRST_SHEET_ROWS : ROWS_PER_SHEET);
  let markup = '';
  let written = 0;
  const flush = async () => {
    doc.write(markup);
    markup = '';
    written = 0;
    await nextTask();
    if (w.closed) throw new Error('closed');
  };
  let total = 0;
  let any = false;
  for await (const part of rows) {
    if (!any) {
      any = true;
      total = part.total;
      sheets = sheetCount(total);
    }
    for (const r of part.rows) {
      onSheet.push(html`<tr>${cells(r || {})}</tr>`);
      if (onSheet.length === room(sheet) && sheet < sheets - 1) {
        markup += sheetMarkup(sheet++, onSheet);
        onSheet = [];
        if (++written >= SHEETS_A_STEP) await flush();
      }
    }
    const line = doneLine('در حال آماده‌سازی سند چاپ', part.done, total);
    progress(line);
    const building = doc.getElementById?.('building');
    if (building) building.textContent = line;
  }
  const empty = html`<tr><td colspan="${page.columns.length - 1}" class="empty">موردی نیست</td></tr>`;
  markup += sheetMarkup(sheet, onSheet.length ? onSheet : empty);
  doc.write(markup);
  const building = doc.getElementById?.('building');
  if (building) building.textContent = `سند چاپ آماده شد: ${toPersianDigits(sheet + 1)} صفحه`;
  doc.write('</body></html>');
  doc.close();
  setTimeout(() => {
    w.focus();
    w.print();
  }, PRINT_DELAY_MS);
  return true;
}

// The workbook of every row that matches, through the host's ExportExcel.
export async function exportList(page) {
  if (busy) return null;
  busy = true;
  const { filter, rows } = listRows(page);
  const toRow = WORKBOOK_ROWS[page.entity];
  const out = [];
  try {
    for await (const part of rows) {
      for (const r of part.rows) out.push(toRow(r || {}));
      progress(doneLine('در حال ساخت فایل اکسل', part.done, part.total));
    }
  } catch {
    busy = false;
    progress('');
    showToast('ردیف‌های فهرست برای خروجی اکسل دریافت نشد', 'error');
    return null;
  }
  progress('در حال ساخت فایل اکسل…');
  let res;
  try {
    res = await ExportExcel(out, `${APP_TITLE} — ${page.title}`, filterText(filter));
  } catch {
    res = { success: false, message: 'ساخت فایل اکسل ممکن نشد' };
  } finally {
    busy = false;
    progress('');
  }
  showExportOutcome(res);
  return res;
}
