// The period the report covers, as its two date fields show it: every record (the fields then
// show the first and the last date present) or the records dated from..to, ends included.
// Quick periods set both fields at once; the line naming the period heads the printout and the
// workbook.
import { html } from '../core/html.js';
import { toPersianDigits } from '../core/digits.js';
import { DASH } from '../core/texts.js';
import { readDateText, dayPeriod, monthPeriod, seasonPeriod, yearPeriod, periodName } from '../core/periods.js';

// Each quick period's dates from today's [year, month, day]; "all" takes the dates present.
export const QUICK_PERIODS = [
  { key: 'today', label: 'امروز', range: ([y, m, d]) => dayPeriod(y, m, d) },
  { key: 'month', label: 'این ماه', range: ([y, m]) => monthPeriod(y, m) },
  { key: 'season', label: 'این فصل', range: ([y, m]) => seasonPeriod(y, m) },
  { key: 'year', label: 'امسال', range: ([y]) => yearPeriod(y) },
  { key: 'last-year', label: 'سال گذشته', range: ([y]) => yearPeriod(y - 1) },
  { key: 'all', label: 'همه', all: true },
];

const ALL_LABEL = 'همه رکوردها';

export const allRecords = (dates = { from: '', to: '' }) => ({ all: true, from: dates.from, to: dates.to });
export const between = (from, to) => ({ all: false, from, to });

// The first and the last date present in the server's report lists, or null when no record
// carries a date. Date texts are zero-padded, so text order is date order.
export function datesPresent(data, sources) {
  let from = null;
  let to = null;
  for (const src of sources) {
    const list = Array.isArray(data[src.key]) ? data[src.key] : [];
    for (const rec of list) {
      const date = rec?.date;
      if (!readDateText(date)) continue;
      if (from === null || date < from) from = date;
      if (to === null || date > to) to = date;
    }
  }
  return from === null ? null : { from, to };
}

// The period a quick choice stands for, on `today` (a date text), given the dates present.
export function quickPeriod(key, today, present) {
  const quick = QUICK_PERIODS.find((q) => q.key === key);
  if (!quick) return null;
  const parts = readDateText(today);
  if (quick.all) return allRecords(present ?? dayPeriod(...parts));
  const { from, to } = quick.range(parts);
  return between(from, to);
}

// The quick choice that gives exactly `period` today, if any.
export function matchingQuickKey(period, today) {
  if (period.all) return 'all';
  const parts = readDateText(today);
  return QUICK_PERIODS.find((q) => !q.all && sameDates(q.range(parts), period))?.key ?? null;
}

const sameDates = (a, b) => a.from === b.from && a.to === b.to;

export function quickPeriodsMarkup() {
  return html`<div class="periods" role="group" aria-label="دوره">${QUICK_PERIODS.map(
    (q) => html`<button type="button" class="chip" data-period="${q.key}" aria-pressed="false">${q.label}</button>`,
  )}<span class="period-name" id="r-period-name"></span></div>`;
}

// The dates of a period as the user reads them: one day, both ends, or the end there is.
function spanText({ from, to }) {
  const [a, b] = [from, to].map((d) => toPersianDigits(d || ''));
  if (a && b) return a === b ? a : `از ${a} تا ${b}`;
  if (a) return `از ${a}`;
  if (b) return `تا ${b}`;
  return '';
}

// The period's own name (a month, a season, a year), shown beside the quick choices.
export function periodCaption(period) {
  return period.all ? '' : (periodName(period) ?? '');
}

// The line under the printout's and the workbook's title.
export function periodLine(period) {
  const span = spanText(period);
  if (period.all) return `دوره: ${ALL_LABEL}${span ? `، ${span}` : ''}`;
  const name = periodName(period);
  return `دوره: ${span || DASH}${name ? ` (${name})` : ''}`;
}
