// A list the server hands out in windows, on a server whose sign-in listed `windows`: the page
// asks for the rows it shows (and a margin) and never holds the whole list. One WindowedRecords
// stands for one filter and one sort; a new filter or sort is a new one, so an answer for an
// older one can never be drawn over a newer.
//
// It reads as a list where the table needs one: `length` (every row that matches, as the
// server counted them), `at(i)` (the record, or undefined while its block has not come),
// `find` and `findIndex` (over the rows it holds). Rows come in blocks of BLOCK, a few at a
// time, and only the blocks nearest the last rows asked for are kept.
import { hasFeature } from './features.js';
import { learnFrom } from './ledger.js';

export const windowsOn = () => hasFeature('windows');

export const BLOCK = 100;
// Blocks held at most: a few screens on each side of the view, never the books.
export const KEEP_BLOCKS = 24;
// Windows asked for at once while scrolling; the rest wait for the view to settle.
const IN_FLIGHT = 2;
// A block whose call failed is asked again only after this long.
const RETRY_MS = 2000;
// The rows of one window when every row is read in turn (printing, the workbook).
export const STREAM_ROWS = 1000;

// `ask(window)` answers the operation's result for { offset, limit, filter?, sort? }: its
// `data` { total, rows } on success. `sort`: { column (a record key), direction } or null.
export function windowOf(offset, limit, filter, sort) {
  const window = { offset, limit };
  if (filter) window.filter = filter;
  if (sort) window.sort = { column: sort.column, direction: sort.direction };
  return window;
}

// The rows of a window's answer, or null when the server said no or sent something else.
function answered(result) {
  const data = result && result.success === true ? result.data : null;
  if (!data || !Array.isArray(data.rows) || !(Number(data.total) >= 0)) return null;
  return { total: Number(data.total), rows: data.rows };
}

export class WindowedRecords {
  constructor(ask, { filter = '', sort = null, block = BLOCK, keep = KEEP_BLOCKS } = {}) {
    this.ask = ask;
    this.filter = filter;
    this.sort = sort;
    this.block = block;
    this.keep = keep;
    this.total = 0;
    this.blocks = new Map(); // block index -> rows
    this.asking = new Set(); // block indexes with a call out
    this.failedAt = new Map(); // block index -> when its call failed
    this.wanted = [0, 0];
    this.onRows = null; // told when blocks came
  }

  get length() {
    return this.total;
  }

  at(i) {
    if (!(i >= 0 && i < this.total)) return undefined;
    return this.blocks.get(Math.floor(i / this.block))?.[i % this.block];
  }

  find(test) {
    for (const rows of this.blocks.values()) {
      const found = rows.find((r) => r && test(r));
      if (found) return found;
    }
    return undefined;
  }

  findIndex(test) {
    for (const [b, rows] of this.blocks) {
      const k = rows.findIndex((r) => r && test(r));
      if (k >= 0) return b * this.block + k;
    }
    return -1;
  }

  // The first window: resolves to true once it came (its count and first rows in place), false
  // when the server said no; rejects when the call cannot be made. `around`: an index whose
  // block comes in the same call too (the row a reload keeps in view).
  async first(around = 0) {
    const b = Math.max(0, Math.floor(around / this.block));
    const got = answered(await this.ask(windowOf(b * this.block, this.block, this.filter, this.sort)));
    if (!got) return false;
    this.total = got.total;
    this.blocks.set(b, got.rows);
    learnFrom(got.rows.slice(0, 1));
    if (b > 0 && b * this.block >= this.total) {
      // The list got shorter than the place kept: its beginning instead.
      this.blocks.clear();
      return this.first(0);
    }
    return true;
  }

  // The rows [first, end) are in view: asks for the blocks that cover them that are not held,
  // nearest the view's middle first, a few at a time.
  want(first, end) {
    this.wanted = [first, end];
    this.pump();
  }

  pump() {
    const [first, end] = this.wanted;
    if (end <= first || !this.total) return;
    const from = Math.floor(first / this.block);
    const to = Math.floor((Math.min(end, this.total) - 1) / this.block);
    const middle = (from + to) / 2;
    const missing = [];
    const now = Date.now();
    for (let b = from; b <= to; b++) {
      if (this.blocks.has(b) || this.asking.has(b)) continue;
      if (now - (this.failedAt.get(b) ?? -Infinity) < RETRY_MS) continue;
      missing.push(b);
    }
    missing.sort((x, y) => Math.abs(x - middle) - Math.abs(y - middle));
    for (const b of missing) {
      if (this.asking.size >= IN_FLIGHT) break;
      this.fetchBlock(b);
    }
  }

  async fetchBlock(b) {
    this.asking.add(b);
    let got = null;
    try {
      got = answered(await this.ask(windowOf(b * this.block, this.block, this.filter, this.sort)));
    } catch {
      got = null;
    }
    this.asking.delete(b);
    if (!got) {
      this.failedAt.set(b, Date.now());
      // Asked again while a table still shows this list, so a placeholder never stays for good.
      setTimeout(() => this.onRows && this.pump(), RETRY_MS);
    } else {
      this.failedAt.delete(b);
      this.blocks.set(b, got.rows);
      this.forgetFar();
      this.onRows?.();
    }
    this.pump();
  }

  // Only the blocks nearest the view stay.
  forgetFar() {
    if (this.blocks.size <= this.keep) return;
    const middle = (this.wanted[0] + this.wanted[1]) / 2 / this.block;
    const far = [...this.blocks.keys()].sort((x, y) => Math.abs(y - middle) - Math.abs(x - middle));
    for (const b of far.slice(0, this.blocks.size - this.keep)) this.blocks.delete(b);
  }
}

// Every row that matches, in order, a window of `size` at a time: yields { rows, done, total }
// (done: the rows given so far, these included). Nothing is kept between windows. Throws when a
// window cannot be had, so a printout or workbook is never made of part of the list.
export async function* everyRow(ask, { filter = '', sort = null, size = STREAM_ROWS } = {}) {
  let total = Infinity;
  for (let offset = 0; offset < total; ) {
    const got = answered(await ask(windowOf(offset, size, filter, sort)));
    if (!got) throw new Error('window refused');
    if (total === Infinity) total = got.total;
    if (!got.rows.length) break;
    offset += got.rows.length;
    yield { rows: got.rows, done: Math.min(offset, total), total };
  }
}
