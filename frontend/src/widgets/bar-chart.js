// Grouped bar chart of amounts, drawn as SVG markup of our own: one group of bars per label
// (a month, say), one bar per series, a legend, a value axis with Persian digits, right to left
// (the first group stands at the right). Colours and fonts are SVG attributes, so the same
// markup draws on the page and in the print window, whose style sheet knows nothing of it.
// Each bar carries its text in `data-tip`; `wireChartTips` shows it when a bar is hovered or
// focused.
import { html } from '../core/html.js';
import { toPersianDigits } from '../core/digits.js';

const LEGEND_H = 22;
const LABELS_H = 32;
const AXIS_W = 74;
const PAD = 8;
// Narrower than this, a group's bars cannot be told apart: the chart grows wider than asked
// and its box scrolls.
const MIN_GROUP_W = 18;
const MAX_BAR_W = 18;
const MUTED = '#64748b';
const GRID = '#e2e8f0';

// The value-axis step: 1, 2, 2.5 or 5 times a power of ten, so that about `count` steps
// reach `max`.
export function niceStep(max, count = 4) {
  if (!(max > 0)) return 1;
  const raw = max / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 2.5, 5]) if (m * power >= raw) return m * power;
  return 10 * power;
}

const UNITS = [
  [1e12, 'هزار میلیارد'],
  [1e9, 'میلیارد'],
  [1e6, 'میلیون'],
  [1e3, 'هزار'],
];

// An axis value in words a reader takes in at a glance: "۲٫۵ میلیون".
export function compactAmount(value) {
  const [size, word] = UNITS.find(([s]) => value >= s) ?? [1, ''];
  const number = toPersianDigits(String(Number((value / size).toFixed(2)))).replace('.', '٫');
  return word ? `${number} ${word}` : number;
}

// Coordinates to a tenth of a pixel keep the markup short.
const tenth = (v) => Number(v.toFixed(1));

// groups: [{ label, sublabel, values: [amount per series], tips: [text per series] }], in
// order (the first is drawn at the right); series: [{ label, colour }]. Amounts are numbers or
// BigInts (only their size matters here). `width` is the width the chart should fill.
export function barChartSvg({ groups, series, width, height, label }) {
  const groupW = Math.max(MIN_GROUP_W, (width - AXIS_W - PAD) / Math.max(1, groups.length));
  const W = Math.round(AXIS_W + PAD + groupW * groups.length);
  const top = LEGEND_H + 6;
  const bottom = height - LABELS_H;
  const plotH = bottom - top;
  const right = W - AXIS_W;

  const max = Math.max(0, ...groups.flatMap((g) => g.values.map(Number)));
  const step = niceStep(max);
  const steps = max > 0 ? Math.ceil(max / step) : 1;
  const ceiling = step * steps;
  const y = (v) => bottom - (Number(v) / ceiling) * plotH;

  const grid = [];
  for (let i = 0; i <= steps; i++) {
    const v = step * i;
    grid.push(
      html`<line x1="${PAD}" x2="${right}" y1="${tenth(y(v))}" y2="${tenth(y(v))}" stroke="${GRID}"/><text x="${W - 4}" y="${tenth(y(v) + 4)}" fill="${MUTED}" font-size="10.5" text-anchor="start">${compactAmount(v)}</text>`,
    );
  }

  const barW = Math.min(MAX_BAR_W, (groupW * 0.78) / series.length);
  const bars = groups.map((g, gi) => {
    const centre = right - groupW * (gi + 0.5);
    const first = centre + (barW * series.length) / 2; // the first series' right edge
    const cells = g.values.map((v, si) => {
      const x = first - barW * (si + 1);
      // An empty bar keeps a sliver at the base, so it can still be pointed at and focused.
      const h = Math.max(1.5, bottom - y(v));
      // One tab stop for the whole chart; the arrow keys go from bar to bar (wireChartTips).
      const tab = gi === 0 && si === 0 ? 0 : -1;
      return html`<rect class="bar" x="${tenth(x + 0.5)}" y="${tenth(bottom - h)}" width="${tenth(barW - 1)}" height="${tenth(h)}" rx="2" fill="${series[si].colour}" tabindex="${tab}" aria-label="${g.tips[si]}" data-tip="${g.tips[si]}"/>`;
    });
    return html`${cells}<text x="${tenth(centre)}" y="${bottom + 14}" fill="${MUTED}" font-size="11" text-anchor="middle">${g.label}</text><text x="${tenth(centre)}" y="${bottom + 27}" fill="${MUTED}" font-size="10" text-anchor="middle">${g.sublabel}</text>`;
  });

  const legend = series.map((s, i) => {
    const x = right - i * 104;
    return html`<rect x="${x - 12}" y="6" width="12" height="12" rx="3" fill="${s.colour}"/><text x="${x - 18}" y="16" fill="#0f172a" font-size="11.5" text-anchor="start">${s.label}</text>`;
  });

  return html`<svg xmlns="http://www.w3.org/2000/svg" class="chart" viewBox="0 0 ${W} ${height}" width="${W}" height="${height}" direction="rtl" font-family="Vazirmatn, Tahoma, sans-serif" role="img" aria-label="${label}">${legend}${grid}<line x1="${PAD}" x2="${right}" y1="${bottom}" y2="${bottom}" stroke="${MUTED}"/>${bars}</svg>`;
}

// Bars in drawing order run right to left, so the left arrow goes on to the next one.
const ARROW_STEPS = { ArrowLeft: 1, ArrowRight: -1, ArrowDown: 1, ArrowUp: -1 };

// Shows a bar's text in a tip above it while the bar is hovered or focused, and moves the focus
// from bar to bar with the arrow keys, Home and End. Wired once per box; the chart inside may
// be drawn anew any number of times.
export function wireChartTips(box) {
  const tip = document.createElement('div');
  tip.className = 'chart-tip hidden';
  tip.setAttribute('role', 'status');
  box.appendChild(tip);
  const show = (ev) => {
    const bar = ev.target?.closest?.('.bar');
    if (!bar) return;
    tip.textContent = bar.getAttribute('data-tip');
    tip.classList.remove('hidden');
    const b = bar.getBoundingClientRect();
    const r = box.getBoundingClientRect();
    const left = b.left + b.width / 2 - r.left + box.scrollLeft - tip.offsetWidth / 2;
    const maxLeft = box.scrollWidth - tip.offsetWidth;
    tip.style.left = `${Math.max(0, Math.min(left, maxLeft))}px`;
    tip.style.top = `${Math.max(0, b.top - r.top - tip.offsetHeight - 6)}px`;
  };
  const hide = (ev) => {
    if (ev.target?.closest?.('.bar')) tip.classList.add('hidden');
  };
  box.addEventListener('pointerover', show);
  box.addEventListener('focusin', show);
  box.addEventListener('pointerout', hide);
  box.addEventListener('focusout', hide);
  box.addEventListener('keydown', (ev) => {
    const bar = ev.target?.closest?.('.bar');
    if (!bar) return;
    const bars = [...box.querySelectorAll('.bar')];
    const at = bars.indexOf(bar);
    const to = ev.key === 'Home' ? 0 : ev.key === 'End' ? bars.length - 1 : at + (ARROW_STEPS[ev.key] ?? NaN);
    if (!(to >= 0 && to < bars.length)) return;
    ev.preventDefault();
    bar.setAttribute('tabindex', '-1');
    bars[to].setAttribute('tabindex', '0');
    bars[to].focus();
  });
  return tip;
}
