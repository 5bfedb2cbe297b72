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
// under the list's head with its page number at its foot. Resolves to whether it was printed
// (not when the user closed its window first).
export async function printList(page) {
  if (busy) return false;
  // Opened on the click itself, so that it is the user's window; written as the rows come.
  const w = window.open('', '_blank', 'width=900,height=700');
  if (!w) {
    showToast('پنجرهٔ چاپ باز نشد', 'error');
    return false;
  }
  busy = true;
  const { filter, rows } = listRows(page);
  const out = new ListPrintout(w, page, filter, new Date());
  try {
    for await (const part of rows) {
      if (!(await out.add(part))) return false;
      progress(out.building(part));
    }
    out.finish();
    return true;
  } catch {
    showToast('ردیف‌های فهرست برای چاپ دریافت نشد', 'error');
    if (!w.closed) w.close();
    return false;
  } finally {
    busy = false;
    progress('');
  }
}

// The print window's document, written a few sheets at a time as the rows come.
class ListPrintout {
  constructor(w, page, filter, printedAt) {
    this.w = w;
    this.doc = w.document;
    this.page = page;
    this.filter = filter;
    this.printedAt = printedAt;
    this.cells = rowCells(page.entity);
    this.head = html`<thead><tr>${page.columns.slice(0, -1).map((c) => html`<th>${c}</th>`)}</tr></thead>`;
    this.sheets = 1; // known from the first window's count
    this.sheet = 0; // the sheet being filled
    this.onSheet = [];
    this.markup = '';
    this.waiting = 0; // sheets made and not yet written
    this.doc.open();
    this.doc.write(
      `<!DOCTYPE html><html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>چاپ ${html`${page.title}`}</title><style>${PRINT_STYLE}</style></head><body><p class="building" id="building">در حال آماده‌سازی سند چاپ…</p>`,
    );
  }

  // A window's rows onto their sheets; false once the print window was closed.
  async add({ rows, total }) {
    if (this.sheet === 0 && !this.onSheet.length) this.sheets = sheetCount(total);
    for (const r of rows) {
      this.onSheet.push(html`<tr>${this.cells(r || {})}</tr>`);
      const room = this.sheet === 0 ? FIRST_SHEET_ROWS : ROWS_PER_SHEET;
      if (this.onSheet.length < room || this.sheet === this.sheets - 1) continue;
      this.markup += this.sheetMarkup(this.sheet++, this.onSheet);
      this.onSheet = [];
      if (++this.waiting >= SHEETS_A_STEP) {
        this.write(this.markup);
        await nextTask();
        if (this.w.closed) return false;
      }
    }
    return !this.w.closed;
  }

  write(markup) {
    this.doc.write(markup);
    this.markup = '';
    this.waiting = 0;
  }

  // How far it is, in the list's header and over the sheets.
  building({ done, total }) {
    const line = doneLine('در حال آماده‌سازی سند چاپ', done, total);
    this.say(line);
    return line;
  }

  say(text) {
    const line = this.doc.getElementById?.('building');
    if (line) line.textContent = text;
  }

  sheetMarkup(i, body) {
    const { page } = this;
    const opening = html`<section class="${i === this.sheets - 1 ? 'sheet last' : 'sheet'}">`;
    const top =
      i === 0
        ? html`${opening}<h1>${APP_TITLE}</h1><div class="meta">${page.title}</div><div class="meta">${filterText(this.filter)}</div><div class="meta">${printDateLine(this.printedAt)}</div>`
        : html`${opening}<p class="run">${APP_TITLE} — ${page.title}</p>`;
    return html`${top}<table class="rows">${this.head}<tbody>${body}</tbody></table><p class="folio">${pageLine(i, this.sheets)}</p></section>`.toString();
  }

  // The last sheet (a message on it when nothing matched), then the print.
  finish() {
    const empty = html`<tr><td colspan="${this.page.columns.length - 1}" class="empty">موردی نیست</td></tr>`;
    this.write(this.markup + this.sheetMarkup(this.sheet, this.onSheet.length ? this.onSheet : empty));
    this.say(`سند چاپ آماده شد: ${toPersianDigits(this.sheet + 1)} صفحه`);
    this.doc.write('</body></html>');
    this.doc.close();
    setTimeout(() => {
      this.w.focus();
      this.w.print();
    }, PRINT_DELAY_MS);
  }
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
