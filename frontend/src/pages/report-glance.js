// The report at a glance, for exactly the rows its table shows: the count and total of each
// kind, the sums of the receipts' two partner shares, and a chart of each kind's total per
// Jalali month. The figures are tallied in the same pass that builds the rows, so they follow
// every filter change at once, however many rows there are.
import { AmountSum, formatAmount, toPersianDigits } from '../core/digits.js';
import { MONTH_NAMES } from '../core/jalali.js';
import { html, setHtml } from '../core/html.js';
import { DASH, SHARE_LABELS } from '../core/texts.js';
import { barChartSvg, wireChartTips } from '../widgets/bar-chart.js';

const SHARE_KEYS = ['share_zelmavi', 'share_darmik'];
const CHART_H = 150;
const CHART_LABEL = 'مبلغ هر نوع در هر ماه';
const NO_CHART = 'نموداری برای نمایش نیست';
export const RECEIVED = 'دریافت‌شده';
export const PENDING = 'چک‌های در جریان';
// The chart's width where its box has none (not laid out), and in the print window.
const CHART_W = 640;
const PRINT_CHART_W = 840;

// The digit at `at` of a text, or -1.
function digitAt(text, at) {
  const d = text.charCodeAt(at) - 48;
  return d >= 0 && d <= 9 ? d : -1;
}

// The month a row counts in, as the number YYYYMM from its date text (YYYY/MM/DD), or -1. Read
// by character codes into a number: this runs for every row of every build, and a number is
// the cheapest key to look up.
function monthKey(date) {
  if (typeof date !== 'string' || date.length < 8 || date.charCodeAt(4) !== 47 || date.charCodeAt(7) !== 47) return -1;
  let key = 0;
  for (const at of [0, 1, 2, 3, 5, 6]) {
    const d = digitAt(date, at);
    if (d < 0) return -1;
    key = key * 10 + d;
  }
  const month = key % 100;
  return month >= 1 && month <= 12 ? key : -1;
}

export class Glance {
  // `sources`: the report's sources in display order, each with `label`, `colour`, and
  // `shares` set on the one whose records carry the partner shares. `cheques`: on a server
  // that follows cheques, each receipt's cheques settled and pending by receipt id
  // (core/cheques.js chequeTotalsByReceipt); the summary then sets what was received (cash and
  // settled cheques) against the cheques still pending.
  // `money`, where the server keeps payments: the band's money lines (pages/report-money.js)
  // in place of those two.
  constructor(sources, { known = true, cheques = null, money = null } = {}) {
    this.money = money;
    this.sources = sources;
    this.known = known; // false: the build failed and nothing is known
    this.kinds = sources.map(() => ({ count: 0, sum: new AmountSum() }));
    this.shares = SHARE_KEYS.map(() => new AmountSum());
    this.months = new Map(); // YYYYMM → an AmountSum per source
    this.cheques = cheques;
    this.received = new AmountSum();
    this.pending = new AmountSum();
  }

  // Counts a row of the table, built from record `rec` of source number `i`.
  add(i, rec, row) {
    const kind = this.kinds[i];
    kind.count++;
    kind.sum.add(row.amount);
    if (this.sources[i].shares) {
      SHARE_KEYS.forEach((key, j) => this.shares[j].add(rec[key]));
      if (this.money) this.money.addReceipt(rec);
      else if (this.cheques) {
        const t = this.cheques.get(rec.id);
        this.received.add(rec.cash_amount);
        if (t) {
          this.received.add(t.settled);
          this.pending.add(t.pending);
        }
      }
    }
    const key = monthKey(row.date);
    if (key < 0) return;
    let sums = this.months.get(key);
    if (!sums) this.months.set(key, (sums = this.sources.map(() => new AmountSum())));
    sums[i].add(row.amount);
  }

  // The chart's groups: one per month that has rows, the oldest first.
  monthGroups() {
    return [...this.months.keys()].sort((a, b) => a - b).map((key) => {
      const year = String(Math.floor(key / 100)).padStart(4, '0');
      const name = MONTH_NAMES[(key % 100) - 1];
      const when = `${name} ${toPersianDigits(year)}`;
      const values = this.months.get(key).map((sum) => sum.value);
      return {
        label: name,
        sublabel: toPersianDigits(year),
        values,
        tips: values.map((v, i) => `${this.sources[i].label}، ${when}: ${formatAmount(v)} ریال`),
      };
    });
  }

  chart(width) {
    if (!this.months.size) return null;
    return barChartSvg({
      groups: this.monthGroups(),
      series: this.sources.map((s) => ({ label: s.label, colour: s.colour })),
      width,
      height: CHART_H,
      label: CHART_LABEL,
    });
  }

  // Each figure of the summary: its label, its amount text and, for a kind, its count text.
  figures() {
    const amount = (sum) => (this.known ? `${formatAmount(sum.value)} ریال` : DASH);
    return [
      ...this.sources.map((s, i) => ({
        label: s.label,
        amount: amount(this.kinds[i].sum),
        note: this.known ? `${formatAmount(this.kinds[i].count)} مورد` : DASH,
        cls: `k-${s.filter}`,
      })),
      ...SHARE_LABELS.map((label, j) => ({ label, amount: amount(this.shares[j]), note: 'از دریافتی‌ها', cls: 'share' })),
      ...(this.money ? this.money.figures(this.known) : []),
      ...(this.cheques && !this.money
        ? [
            { label: RECEIVED, amount: amount(this.received), note: 'نقد و چک وصول یا خرج‌شده', cls: 'share money' },
            { label: PENDING, amount: amount(this.pending), note: 'نزد ما یا واگذار به بانک', cls: 'share money' },
          ]
        : []),
    ];
  }
}

// The band's place on the report page, above the table's card.
export function glanceFrame() {
  return html`<div class="glance"><div class="tiles" id="rep-sum"></div><div class="chart-box" id="rep-chart"><div class="chart-draw"></div></div></div>`;
}

const shownGlance = new WeakMap(); // chart box → the glance it draws

function drawChart(box) {
  const glance = shownGlance.get(box);
  const draw = box.querySelector('.chart-draw');
  if (!glance || !draw) return;
  const svg = glance.chart(box.clientWidth || CHART_W);
  setHtml(draw, svg ?? html`<div class="chart-empty">${glance.known ? NO_CHART : DASH}</div>`);
  box.dataset.width = String(box.clientWidth);
}

// Tips on the chart's bars, and a new drawing when the box changes width (the window resized).
export function wireGlance() {
  const box = document.getElementById('rep-chart');
  if (!box) return;
  wireChartTips(box);
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      if (box.dataset.width !== String(box.clientWidth)) drawChart(box);
    }).observe(box);
  }
}

export function drawGlance(glance) {
  const sum = document.getElementById('rep-sum');
  const box = document.getElementById('rep-chart');
  if (sum) {
    // Received and pending share the partners' line.
    sum.classList.toggle('with-cheques', Boolean(glance.cheques) && !glance.money);
    sum.classList.toggle('with-money', Boolean(glance.money));
    sum.parentElement?.classList.toggle('with-money', Boolean(glance.money));
    setHtml(
      sum,
      html`${glance.figures().map(
        (f) => html`<div class="tile ${f.cls}"><span class="k">${f.label}</span><b class="v">${f.amount}</b><small>${f.note}</small></div>`,
      )}`,
    );
  }
  if (box) {
    shownGlance.set(box, glance);
    drawChart(box);
  }
}

// The summary and the chart for the printed report: a table of the figures (the print
// window's own table rules draw it) and the chart at the page's width.
export function glancePrintMarkup(glance) {
  const figures = glance.figures();
  const chart = glance.chart(PRINT_CHART_W);
  return html`<table><thead><tr>${figures.map((f) => html`<th>${f.label}</th>`)}</tr></thead><tbody><tr>${figures.map(
    (f) => html`<td>${f.amount}<br>${f.note}</td>`,
  )}</tr></tbody></table>${chart ? html`<p>${chart}</p>` : ''}`;
}
