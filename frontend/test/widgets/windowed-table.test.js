import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { html } from '../../src/core/html.js';
import { windowedTable, WHOLE_LIMIT, BLOCK, ROW_HEIGHT, VIEW_HEIGHT, SCROLL_LIMIT } from '../../src/widgets/windowed-table.js';
import { WindowedRecords } from '../../src/core/record-windows.js';
import { windowAnswer } from '../support/windows.js';

// The page tests have no layout: the scroll box reports no height (the widget takes
// VIEW_HEIGHT) and rows no height (it takes the style sheet's --row-h, else ROW_HEIGHT).
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const records = (n) => Array.from({ length: n }, (_, i) => ({ id: i + 1, name: `r${i}` }));
const row = (r) => html`<tr><td>${r.name}</td><td>${r.id}</td></tr>`;

let box;
let body;

function mount() {
  document.head.replaceChildren();
  document.body.innerHTML = '<div class="tbl-wrap"><table class="tbl rows-fixed"><thead><tr><th>a</th><th>b</th></tr></thead><tbody id="tb"></tbody></table></div>';
  box = document.querySelector('.tbl-wrap');
  body = document.getElementById('tb');
}

const view = () => windowedTable(body, { columns: 2 });
const dataRows = () => [...body.children].filter((tr) => !tr.classList.contains('spacer'));
const names = () => dataRows().map((tr) => tr.children[0].textContent);
const spacers = () => [...body.querySelectorAll('tr.spacer')].map((tr) => parseFloat(tr.style.height));

// Scrolls and lets the view settle: a jump draws the rows in view in one frame and their
// margins in the next.
async function scrollTo(y) {
  box.scrollTop = y;
  box.dispatchEvent(new Event('scroll'));
  await frame();
  await frame();
}

beforeEach(mount);
afterEach(() => vi.restoreAllMocks());

describe('windowed table', () => {
  it.each([0, 1, WHOLE_LIMIT])('draws a list of %i rows whole, with no spacer', (n) => {
    view().show(records(n), row);
    expect(names()).toEqual(records(n).map((r) => r.name));
    expect(body.querySelector('.spacer')).toBeNull();
  });

  it.each([
    ['the top', 0],
    ['the middle', 5000 * ROW_HEIGHT],
    ['past the end', 1e9],
  ])('at %s of 10,000 rows: the rows in view and a margin, the spacers standing for the rest', async (_, y) => {
    const n = 10000;
    view().show(records(n), row);
    await scrollTo(y);
    const drawn = dataRows();
    const first = Number(drawn[0].children[1].textContent) - 1;
    const last = Number(drawn.at(-1).children[1].textContent) - 1;
    // Contiguous, in order, and covering the view (clamped to the end of the list).
    expect(names()).toEqual(records(n).slice(first, last + 1).map((r) => r.name));
    const top = Math.min(y, n * ROW_HEIGHT - VIEW_HEIGHT);
    expect(first * ROW_HEIGHT).toBeLessThanOrEqual(top);
    expect((last + 1) * ROW_HEIGHT).toBeGreaterThanOrEqual(Math.min(n * ROW_HEIGHT, top + VIEW_HEIGHT));
    expect(drawn.length).toBeLessThan(100);
    // The scroll height is that of every row.
    const [above, below] = spacers();
    expect([above, below]).toEqual([first * ROW_HEIGHT, (n - last - 1) * ROW_HEIGHT]);
    expect(body.querySelectorAll('.spacer td[colspan="2"]')).toHaveLength(2);
  });

  it('draws on the next frame after scroll events, once for several', async () => {
    view().show(records(10000), row);
    const draws = vi.fn();
    new MutationObserver(draws).observe(body, { childList: true });
    box.scrollTop = 3000 * ROW_HEIGHT;
    for (let i = 0; i < 5; i++) box.dispatchEvent(new Event('scroll'));
    expect(names()[0]).toBe('r0');
    await frame();
    expect(draws).toHaveBeenCalledTimes(1);
    // A jump past every drawn row makes the rows in view alone in its frame...
    const inView = Math.ceil(VIEW_HEIGHT / ROW_HEIGHT);
    expect(names()).toEqual(records(10000).slice(3000, 3000 + inView).map((r) => r.name));
    // ...and the margins around them in the next.
    await frame();
    expect(names()).toContain(`r${3000 - BLOCK}`);
    expect(names()).toContain(`r${3000 + inView + BLOCK - 1}`);
    const settled = draws.mock.calls.length;
    // A small move within the drawn block draws nothing.
    await scrollTo(3000 * ROW_HEIGHT + 10);
    expect(draws).toHaveBeenCalledTimes(settled);
  });

  it.each([
    ['down a block', BLOCK],
    ['up a block', -BLOCK],
    ['down three blocks', 3 * BLOCK],
    ['far down', 3000],
    ['far up', -900],
  ])('scrolled %s, keeps the rows still in range and makes only the others', async (_, rows) => {
    const n = 10000;
    view().show(records(n), row);
    await scrollTo(1000 * ROW_HEIGHT);
    const before = new Map(dataRows().map((tr) => [tr.children[0].textContent, tr]));
    await scrollTo((1000 + rows) * ROW_HEIGHT);
    const after = dataRows();
    const first = Number(after[0].children[1].textContent) - 1;
    expect(names()).toEqual(records(n).slice(first, first + after.length).map((r) => r.name));
    expect(names()).toContain(`r${1000 + rows}`);
    expect(spacers().reduce((a, b) => a + b) + after.length * ROW_HEIGHT).toBe(n * ROW_HEIGHT);
    const kept = after.filter((tr) => before.get(tr.children[0].textContent) === tr);
    const shared = after.filter((tr) => before.has(tr.children[0].textContent));
    expect(kept).toEqual(shared);
    if (Math.abs(rows) <= 3 * BLOCK) expect(kept.length).toBeGreaterThan(0);
  });

  it('a new list with the drawn records in their places redraws no row, only the spacers', async () => {
    const all = records(10000);
    view().show(all, row);
    await scrollTo(2000 * ROW_HEIGHT);
    const drawn = dataRows();
    view().show(all.slice(0, 9000), row, { top: false });
    expect(dataRows()).toEqual(drawn);
    expect(spacers().reduce((a, b) => a + b) + drawn.length * ROW_HEIGHT).toBe(9000 * ROW_HEIGHT);
    // Other records in the drawn places are drawn anew.
    const first = Number(drawn[0].children[1].textContent) - 1;
    const shifted = all.slice(1);
    view().show(shifted, row);
    expect(names()).toEqual(shifted.slice(first, first + drawn.length).map((r) => r.name));
  });

  it('keeps the place for new records unless asked to go back to the top', async () => {
    view().show(records(10000), row);
    await scrollTo(4000 * ROW_HEIGHT);
    view().show(records(9000), row);
    expect(names()).toContain('r4000');
    view().show(records(9000), row, { top: true });
    expect(box.scrollTop).toBe(0);
    expect(names()[0]).toBe('r0');
  });

  it('a million rows stand in a box the engines can lay out: the scroll range stands for them in proportion', async () => {
    const n = 1_000_000;
    const list = records(n);
    view().show(list, row);
    const height = () => spacers().reduce((a, b) => a + b) + dataRows().length * ROW_HEIGHT;
    expect(height()).toBe(SCROLL_LIMIT);
    const max = SCROLL_LIMIT - VIEW_HEIGHT;
    for (const [y, row0] of [[max / 2, Math.floor((n - VIEW_HEIGHT / ROW_HEIGHT) / 2)], [max, n - Math.ceil(VIEW_HEIGHT / ROW_HEIGHT)]]) {
      await scrollTo(y);
      // The row the position stands for lies at the view's top, the rows drawn around it.
      const top = spacers()[0] + (row0 - Number(dataRows()[0].children[1].textContent) + 1) * ROW_HEIGHT;
      expect(Math.abs(top - y)).toBeLessThan(ROW_HEIGHT);
      expect(Math.abs(height() - SCROLL_LIMIT)).toBeLessThan(1);
    }
    expect(names().at(-1)).toBe(`r${n - 1}`);
    // Marking a row far away brings it into view.
    view().mark(250_000);
    await frame();
    expect(body.querySelector('tr.sel')?.children[0].textContent).toBe('r250000');
  });

  it('a message replaces the rows and stays through scrolling', async () => {
    view().show(records(10000), row);
    view().message(html`<tr><td colspan="2" class="empty">موردی نیست</td></tr>`);
    await scrollTo(2000 * ROW_HEIGHT);
    expect([...body.children].map((tr) => tr.textContent)).toEqual(['موردی نیست']);
  });

  it('takes the row height from the style sheet, then from a drawn row once there is layout', async () => {
    const sheet = document.createElement('style');
    sheet.textContent = '.tbl.rows-fixed { --row-h: 40px; }';
    document.head.appendChild(sheet);
    view().show(records(1000), row);
    await scrollTo(500 * 40);
    expect(names()).toContain('r500');
    expect(spacers().reduce((a, b) => a + b) + dataRows().length * 40).toBe(1000 * 40);

    mount();
    vi.spyOn(HTMLTableRowElement.prototype, 'getBoundingClientRect').mockReturnValue({ height: 60 });
    view().show(records(1000), row);
    await scrollTo(500 * 60);
    expect(names()).toContain('r500');
    expect(spacers().reduce((a, b) => a + b) + dataRows().length * 60).toBe(1000 * 60);
  });
});

describe('windowed table over a list the server hands out in windows', () => {
  const settle = async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  };
  // The server's answers wait until the test lets them go.
  function server(all) {
    const calls = [];
    const ask = (w) => new Promise((resolve) => calls.push({ w, go: () => resolve(windowAnswer(all, w)) }));
    return { ask, calls };
  }
  const waiting = () => body.querySelectorAll('tr.waiting').length;

  it('draws the rows not yet come as placeholders of a row\'s height, asks for them and draws them as they come', async () => {
    const { ask, calls } = server(records(100000));
    const list = new WindowedRecords(ask);
    const first = list.first();
    calls.shift().go();
    await first;
    view().show(list, row);
    expect(names()[0]).toBe('r0');
    expect(spacers().reduce((a, b) => a + b) + dataRows().length * ROW_HEIGHT).toBe(100000 * ROW_HEIGHT);
    // A jump to the middle: placeholders at once, in every cell of the row, then the rows.
    await scrollTo(50000 * ROW_HEIGHT);
    expect(waiting()).toBe(dataRows().length);
    expect(body.querySelector('tr.waiting').children).toHaveLength(2);
    expect(calls.map((c) => c.w.offset)).toContain(50000); // and its margin's block before it
    while (calls.length) {
      calls.shift().go();
      await settle();
    }
    expect(waiting()).toBe(0);
    expect(names()).toContain('r50000');
  });

  it('an answer for a list no longer shown is not drawn over the one that is', async () => {
    const older = server(records(1000));
    const newer = server(records(1000).map((r) => ({ ...r, name: `new${r.id}` })));
    const a = new WindowedRecords(older.ask);
    const b = new WindowedRecords(newer.ask);
    for (const [list, s] of [[a, older], [b, newer]]) {
      const first = list.first();
      s.calls.shift().go();
      await first;
    }
    view().show(a, row);
    await scrollTo(500 * ROW_HEIGHT);
    view().show(b, row);
    await scrollTo(500 * ROW_HEIGHT);
    older.calls.forEach((c) => c.go());
    await settle();
    expect(names().filter((n) => n.startsWith('r'))).toEqual([]);
    newer.calls.forEach((c) => c.go());
    await settle();
    expect(names()).toContain('new501');
  });
});
