// Windowed table: a table body that holds only the rows in view, plus a margin, between two
// spacer rows whose heights stand for the rows above and below. The scroll bar, the scroll
// position and every count behave as if all rows were drawn; scrolling draws the rows that come
// into view. A list of up to WHOLE_LIMIT rows is drawn whole, with no spacer: drawing that many
// fits within a frame, and the body then holds the table exactly as it reads.
//
// Rows must all be of one height: the table carries the style sheet's `rows-fixed` class, which
// sets it (--row-h). The height is measured once from a drawn row; where nothing is laid out
// (a hidden table, the page tests) the style sheet's value stands in, and ROW_HEIGHT where even
// that cannot be read. The table's own wrapper is the scroll box.
import { html, setHtml } from '../core/html.js';

export const WHOLE_LIMIT = 200;
// Rows are drawn in blocks: the drawn range only changes when the view crosses a block edge, so
// most scroll frames draw nothing, and at least one block of rows lies beyond each edge of the
// view.
export const BLOCK = 16;
export const ROW_HEIGHT = 52;
// The viewport's height where the scroll box has none (not laid out).
export const VIEW_HEIGHT = 640;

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

class WindowedTable {
  constructor(body, columns) {
    this.body = body;
    this.columns = columns;
    this.scroller = body.closest('.tbl-wrap') ?? body.parentElement;
    this.records = null; // null while a message row is shown
    this.row = null;
    this.drawn = null; // [first, end) of the rows in the body, null before a draw
    this.rowHeight = 0; // measured; 0 until a drawn row has been laid out
    this.headHeight = 0;
    this.styleHeight = 0;
    this.frame = 0;
    if (!this.scroller) return;
    this.scroller.addEventListener('scroll', () => this.schedule(), { passive: true });
    // A taller or shorter box (the window resized) shows more or fewer rows.
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => this.schedule()).observe(this.scroller);
  }

  // Shows `records`, each drawn by `row(record, index)` as one <tr>. With `top`, the scroll box
  // goes back to the first row (a new filter); otherwise it keeps its place, as far as the new
  // list reaches.
  show(records, row, { top = false } = {}) {
    this.records = records;
    this.row = row;
    this.drawn = null;
    if (top && this.scroller) this.scroller.scrollTop = 0;
    this.draw();
  }

  // One row in place of the records: loading, empty and failure messages.
  message(markup) {
    this.records = null;
    this.drawn = null;
    setHtml(this.body, markup);
  }

  schedule() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.body.isConnected) this.draw();
    });
  }

  draw() {
    const records = this.records;
    if (!records) return;
    const n = records.length;
    if (n <= WHOLE_LIMIT) {
      if (!this.drawn) setHtml(this.body, html`${records.map(this.row)}`);
      this.drawn = [0, n];
      return;
    }
    const [first, end] = this.range(n);
    if (this.drawn && this.drawn[0] === first && this.drawn[1] === end) return;
    const spacer = html`<tr class="spacer" aria-hidden="true"><td colspan="${this.columns}"></td></tr>`;
    const row = this.row;
    const rows = [];
    for (let i = first; i < end; i++) rows.push(row(records[i], i));
    setHtml(this.body, html`${spacer}${rows}${spacer}`);
    this.drawn = [first, end];
    const height = this.rowHeight || this.styleRowHeight();
    this.body.firstElementChild.style.height = `${first * height}px`;
    this.body.lastElementChild.style.height = `${(n - end) * height}px`;
    if (!this.rowHeight) this.measure(height);
  }

  // The blocks that cover the view, and one more block on each side. The box scrolls the table
  // head too, so the body starts headHeight below the top of its content.
  range(n) {
    const height = this.rowHeight || this.styleRowHeight();
    const view = this.scroller?.clientHeight || VIEW_HEIGHT;
    const max = Math.max(0, n * height - view);
    const top = Math.min(Math.max(0, (this.scroller?.scrollTop ?? 0) - this.headHeight), max);
    const firstSeen = Math.floor(top / height);
    const endSeen = Math.ceil((top + view) / height);
    const first = Math.max(0, (Math.floor(firstSeen / BLOCK) - 1) * BLOCK);
    const end = Math.min(n, (Math.ceil(endSeen / BLOCK) + 1) * BLOCK);
    return [first, end];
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
