// Windowed table: a table body that holds only the rows in view, plus a margin, between two
// spacer rows whose heights stand for the rows above and below. The scroll bar, the scroll
// position and every count behave as if all rows were drawn; scrolling draws the rows that come
// into view, keeping the drawn rows that are still in range. A list of up to WHOLE_LIMIT rows is
// drawn whole, with no spacer: that is about as many rows as a windowed draw makes anyway (the
// box holds a dozen rows, plus the margins), and the body then holds the table exactly as it
// reads.
//
// Rows must all be of one height: the table carries the style sheet's `rows-fixed` class, which
// sets it (--row-h). The height is measured once from a drawn row; where nothing is laid out
// (a hidden table, the page tests) the style sheet's value stands in, and ROW_HEIGHT where even
// that cannot be read. The table's own wrapper is the scroll box.
//
// The records are a list, or a list the server hands out in windows (core/record-windows.js):
// it reads as one (`length`, `at(i)`), and a row whose record has not come yet is drawn as a
// placeholder of the same height; the table asks it for the rows it draws, and draws them again
// as they come.
import { html, setHtml } from '../core/html.js';

export const WHOLE_LIMIT = 50;
// Rows are drawn in blocks: the drawn range only changes when the view crosses a block edge, so
// most scroll frames draw nothing, and at least one block of rows lies beyond each edge of the
// view.
export const BLOCK = 8;
export const ROW_HEIGHT = 52;
// The viewport's height where the scroll box has none (not laid out).
export const VIEW_HEIGHT = 640;
// The tallest the rows may stand in the box. The engines lay out no box much past 2^25 px
// (33,554,431 in WebKit), which a million rows of 52 px are: past this height the box's scroll
// range stands for the list in proportion (the row at the top of the view is the scroll
// position's share of the rows), and the rows drawn keep their own height.
export const SCROLL_LIMIT = 15_000_000;

const views = new WeakMap();

// The windowed view of a table body, made on first use and kept with the body. `columns` is
// the number of columns the spacer rows span.
export function windowedTable(body, { columns }) {
  let view = views.get(body);
  if (!view) {
    view = new WindowedTable(body, columns);
    views.set(body, view);
  }
  return view;
}

// Whether `after` holds the same records as `before` at every index of the range.
function sameAt(before, after, [first, end]) {
  if (end > after.length) return false;
  for (let i = first; i < end; i++) if (before.at(i) !== after.at(i)) return false;
  return true;
}

// A list handed out in windows: it is asked for the rows drawn.
const isWindowed = (records) => typeof records?.want === 'function';

class WindowedTable {
  constructor(body, columns) {
    this.body = body;
    this.columns = columns;
    this.scroller = body.closest('.tbl-wrap') ?? body.parentElement;
    this.records = null; // null while a message row is shown
    this.row = null;
    this.drawn = null; // [first, end) of the rows in the body, null before a draw
    this.whole = false; // the body holds every row, without spacers
    this.spacers = ''; // the spacer heights last set
    this.rowHeight = 0; // measured; 0 until a drawn row has been laid out
    this.headHeight = 0;
    this.styleHeight = 0;
    this.frame = 0;
    this.marked = null; // the index of the row marked for the keyboard (class `sel`)
    if (!this.scroller) return;
    this.scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    // A taller or shorter box (the window resized) shows more or fewer rows.
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.schedule()).observe(this.scroller);
  }

  // Shows `records`, each drawn by `row(record, index)` as one <tr>. With `top`, the scroll box
  // goes back to the first row (a new filter); otherwise it keeps its place, as far as the new
  // list reaches. A row shows its record alone, so drawn rows whose records keep their places
  // stay as they are (a keystroke that keeps every row redraws none).
  show(records, row, { top = false } = {}) {
    const before = this.records;
    if (isWindowed(before) && before !== records) before.onRows = null;
    this.records = records;
    if (isWindowed(records)) records.onRows = () => this.arrived(records);
    this.row = row;
    const kept = this.drawn && before && this.whole === (records.length <= WHOLE_LIMIT) && sameAt(before, records, this.drawn);
    if (!kept) this.drawn = null;
    this.marked = null;
    if (top && this.scroller) this.scroller.scrollTop = 0;
    this.setWindowed(records.length > WHOLE_LIMIT);
    this.draw();
  }

  // One row in place of the records: loading, empty and failure messages.
  message(markup) {
    if (isWindowed(this.records)) this.records.onRows = null;
    this.records = null;
    this.marked = null;
    this.drawn = null;
    this.whole = false;
    this.setWindowed(false);
    setHtml(this.body, markup);
  }

  // The style sheet sizes the box of a windowed table from outside (its `windowed` class), so
  // that scrolling it lays out and repaints nothing beyond it.
  setWindowed(on) {
    this.scroller?.classList.toggle('windowed', on);
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.body.isConnected) this.draw();
    });
  }

  draw() {
    this.drawRange();
    this.applyMark();
    if (isWindowed(this.records) && this.drawn) this.records.want(this.drawn[0], this.drawn[1]);
  }

  // Rows of a windowed list came: the drawn range is made again where it held placeholders.
  arrived(records) {
    if (records !== this.records || !this.drawn || !this.body.isConnected) return;
    const [first, end] = this.drawn;
    let waiting = false;
    for (let i = first; i < end && !waiting; i++) waiting = this.placeholderAt(i);
    if (!waiting) return;
    this.drawn = null;
    this.draw();
  }

  placeholderAt(i) {
    const tr = this.rowAt(i);
    return !!tr && tr.classList.contains('waiting') && this.records.at(i) !== undefined;
  }

  // Marks the row at `index` (null: none), kept through redraws until the next show; with
  // `reveal`, the box scrolls so that the row lies in view below the table's head.
  mark(index, { reveal = true } = {}) {
    this.marked = this.records && index !== null && index >= 0 && index < this.records.length ? index : null;
    if (this.marked !== null && reveal && this.scroller) {
      const height = this.rowHeight || this.styleRowHeight();
      const n = this.records.length;
      const view = (this.scroller.clientHeight || VIEW_HEIGHT) - this.headHeight;
      if (n * height > SCROLL_LIMIT) {
        // In proportion: the scroll position whose top row is the marked one, or the one whose
        // last row in view it is.
        const { at, max, view: box } = this.place(n);
        const rows = Math.max(1, Math.floor(view / height));
        const per = max / Math.max(1, n - box / height);
        if (index < at) this.scroller.scrollTop = index * per + this.headHeight;
        else if (index + 1 > at + rows) this.scroller.scrollTop = (index + 1 - rows) * per + this.headHeight;
      } else {
        const top = index * height;
        if (top < this.scroller.scrollTop) this.scroller.scrollTop = top;
        else if (top + height > this.scroller.scrollTop + view) this.scroller.scrollTop = top + height - view;
      }
    }
    this.draw();
  }

  // The index of the first record in view (0 while nothing is drawn).
  firstInView() {
    if (!this.records || this.whole) return 0;
    return this.range(this.records.length, 0)[0];
  }

  // The drawn <tr> of the record at `index`, or null when it is not drawn.
  rowAt(index) {
    if (!this.drawn || !this.records || index < this.drawn[0] || index >= this.drawn[1]) return null;
    return this.body.children[this.whole ? index : 1 + index - this.drawn[0]] ?? null;
  }

  applyMark() {
    const row = this.marked === null ? null : this.rowAt(this.marked);
    for (const tr of this.body.querySelectorAll('tr.sel')) if (tr !== row) tr.classList.remove('sel');
    row?.classList.add('sel');
  }

  drawRange() {
    const records = this.records;
    if (!records) return;
    const n = records.length;
    this.whole = n <= WHOLE_LIMIT;
    if (this.whole) {
      if (!this.drawn || this.drawn[1] !== n) setHtml(this.body, html`${this.rows(0, n)}`);
      this.drawn = [0, n];
      return;
    }
    const drawn = this.drawn;
    let [first, end] = this.range(n);
    const overlaps = drawn && drawn[1] > drawn[0] && first < drawn[1] && end > drawn[0];
    if (drawn && !overlaps) {
      // A jump past every drawn row (the scroll bar dragged): this frame makes only the rows in
      // view, a third of the range; the margins follow in the next frame unless the view has
      // jumped again by then.
      [first, end] = this.range(n, 0);
      this.schedule();
    }
    const height = this.rowHeight || this.styleRowHeight();
    const [above, below] = this.spacerHeights(n, first, end);
    const spacers = `${above}px ${below}px`;
    if (drawn && drawn[0] === first && drawn[1] === end && this.spacers === spacers) return;
    if (overlaps) {
      this.shift(drawn, first, end);
    } else {
      const spacer = html`<tr class="spacer" aria-hidden="true"><td colspan="${this.columns}"></td></tr>`;
      setHtml(this.body, html`${spacer}${this.rows(first, end)}${spacer}`);
    }
    this.drawn = [first, end];
    this.spacers = spacers;
    this.body.firstElementChild.style.height = `${above}px`;
    this.body.lastElementChild.style.height = `${below}px`;
    if (!this.rowHeight) this.measure(height);
  }

  rows(first, end) {
    const out = [];
    const windowed = isWindowed(this.records);
    for (let i = first; i < end; i++) {
      const record = this.records.at(i);
      out.push(windowed && record === undefined ? this.placeholder() : this.row(record, i));
    }
    return out;
  }

  // A row whose record is on its way: as high as a row, a bar in each cell but the last.
  placeholder() {
    this.waitingRow ??= html`<tr class="waiting" aria-busy="true">${Array.from({ length: this.columns }, (_, i) =>
      i < this.columns - 1 ? html`<td><span class="bar"></span></td>` : html`<td></td>`,
    )}</tr>`;
    return this.waitingRow;
  }

  // From the drawn range to an overlapping one: the rows that left it go, the rows that came
  // into it are made, and the rows in both stay as they are.
  shift([from, to], first, end) {
    const top = this.body.firstElementChild;
    const bottom = this.body.lastElementChild;
    for (let i = from; i < first; i++) top.nextElementSibling.remove();
    for (let i = end; i < to; i++) bottom.previousElementSibling.remove();
    if (first < from) top.after(...this.parse(first, from));
    if (end > to) bottom.before(...this.parse(to, end));
  }

  // Rows made from markup outside the table, ready to be moved into it.
  parse(first, end) {
    const holder = document.createElement('tbody');
    setHtml(holder, html`${this.rows(first, end)}`);
    return [...holder.children];
  }

  // The blocks that cover the view, and `margin` more blocks on each side (none: the rows in
  // view alone). The box scrolls the table head too, so the body starts headHeight below the top
  // of its content.
  range(n, margin = 1) {
    const { at, view, height } = this.place(n);
    const firstSeen = Math.floor(at);
    const endSeen = Math.ceil(at + view / height);
    if (!margin) return [firstSeen, Math.min(n, endSeen)];
    const first = Math.max(0, (Math.floor(firstSeen / BLOCK) - margin) * BLOCK);
    const end = Math.min(n, (Math.ceil(endSeen / BLOCK) + margin) * BLOCK);
    return [first, end];
  }

  // Where the view stands: `at`, the row at its top (with its fraction), `top`, the scroll
  // position below the head, and `max`, the farthest it goes. Up to SCROLL_LIMIT the rows stand
  // at their own heights; beyond, the scroll range stands for the rows in proportion.
  place(n) {
    const height = this.rowHeight || this.styleRowHeight();
    const view = this.scroller?.clientHeight || VIEW_HEIGHT;
    const whole = n * height;
    const max = Math.max(0, Math.min(whole, SCROLL_LIMIT) - view);
    const top = Math.min(Math.max(0, (this.scroller?.scrollTop ?? 0) - this.headHeight), max);
    const at = whole <= SCROLL_LIMIT ? top / height : max > 0 ? (top / max) * Math.max(0, n - view / height) : 0;
    return { at, top, max, view, height };
  }

  // The heights of the spacers above and below the drawn rows [first, end). In proportion, the
  // drawn rows are placed so that the row at the view's top stands there (near the very top,
  // where they cannot, they start at the top).
  spacerHeights(n, first, end) {
    const { at, top, height } = this.place(n);
    if (n * height <= SCROLL_LIMIT) return [first * height, (n - end) * height];
    const above = Math.max(0, top - (at - first) * height);
    return [above, Math.max(0, SCROLL_LIMIT - above - (end - first) * height)];
  }

  // The drawn rows' real height, read once they are laid out; the spacers are set again when
  // it differs from the height they were drawn with.
  measure(assumed) {
    const sample = this.body.children[1];
    const measured = sample ? sample.getBoundingClientRect().height : 0;
    if (!(measured > 0)) return;
    this.rowHeight = measured;
    this.headHeight = this.body.parentElement?.querySelector('thead')?.getBoundingClientRect().height ?? 0;
    if (Math.abs(measured - assumed) > 0.01) {
      this.drawn = null;
      this.draw();
    }
  }

  styleRowHeight() {
    if (!this.styleHeight) {
      const table = this.body.parentElement;
      const value = table ? parseFloat(getComputedStyle(table).getPropertyValue('--row-h')) : NaN;
      this.styleHeight = value > 0 ? value : ROW_HEIGHT;
    }
    return this.styleHeight;
  }
}
