// The report page's VAT of each Jalali season (get_vat) for the report's period, put in only
// when the sign-in listed vat: on sales, on purchases and the difference, with their sums; the
// same table under the printout's summary and under the workbook's total.
import { formatAmount } from '../core/digits.js';
import { hasFeature } from '../core/features.js';
import { html, setHtml } from '../core/html.js';
import { GetVat } from '../core/host.js';
import { toPersianDigits } from '../core/digits.js';

// Folded until opened, and shown only once the period holds VAT, so the report's own table keeps
// its room on a small window.
export const reportVatMarkup = () =>
  hasFeature('vat')
    ? html`<details class="card hidden" id="report-vat"><summary class="card-h"><span>مالیات بر ارزش افزوده به تفکیک فصل</span></summary><div class="tbl-wrap" id="report-vat-body"></div></details>`
    : '';

// [title, sales, purchases, difference] per season, then the sums.
export function vatRows(answer) {
  const seasons = Array.isArray(answer?.seasons) ? answer.seasons : [];
  return [
    ...seasons.map((s) => [toPersianDigits(s.name ?? ''), s.sales_vat, s.purchases_vat, s.difference]),
    ['جمع', answer?.sales_vat ?? 0, answer?.purchases_vat ?? 0, answer?.difference ?? 0],
  ];
}

export const VAT_HEAD = ['فصل', 'مالیات فروش (ریال)', 'مالیات خرید (ریال)', 'مابه‌التفاوت (ریال)'];

export function vatTableMarkup(answer) {
  return html`<table class="tbl vat"><thead><tr>${VAT_HEAD.map((h) => html`<th>${h}</th>`)}</tr></thead><tbody>${vatRows(answer).map(
    ([name, ...amounts]) => html`<tr><td>${name}</td>${amounts.map((a) => html`<td class="num">${formatAmount(a)}</td>`)}</tr>`,
  )}</tbody></table>`;
}

let asked = 0;
let last = null;
// The last answer drawn, under the printout's summary (none before one came).
export const vatPrintMarkup = () => (last ? html`<h3>مالیات بر ارزش افزوده به تفکیک فصل</h3>${vatTableMarkup(last)}` : '');

// What ExportExcel takes after the period for the workbook's second table: the last answer's
// seasons as the card names them, and their sums; nothing (no argument) when the period holds
// no VAT or none was asked.
export function vatWorkbookArgs() {
  if (!hasFeature('vat') || !Array.isArray(last?.seasons) || !last.seasons.length) return [];
  const figures = (o) => ({ sales_vat: o?.sales_vat ?? 0, purchases_vat: o?.purchases_vat ?? 0, difference: o?.difference ?? 0 });
  return [{ seasons: last.seasons.map((s) => ({ name: toPersianDigits(s?.name ?? ''), ...figures(s) })), ...figures(last) }];
}

// `period`: {from, to, all}.
export async function loadReportVat(period) {
  const body = document.getElementById('report-vat-body');
  if (!body) return;
  const mine = ++asked;
  // Until this period's answer comes, no other period's stands in the printout or the workbook.
  last = null;
  let r;
  try {
    r = await GetVat(period?.all ? {} : { from: period?.from || null, to: period?.to || null });
  } catch {
    r = null;
  }
  if (mine !== asked) return;
  if (r?.success !== true) {
    last = null;
    body.textContent = r?.message || 'مالیات دریافت نشد';
    document.getElementById('report-vat')?.classList.remove('hidden');
    return;
  }
  last = r.data;
  setHtml(body, vatTableMarkup(r.data));
  // The seasons run from the first to the last that holds VAT: none, no card.
  const held = Array.isArray(r.data?.seasons) && r.data.seasons.length > 0;
  document.getElementById('report-vat')?.classList.toggle('hidden', !held);
}
