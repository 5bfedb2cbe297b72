// A record list by the keyboard: its table's box takes focus (Tab, or Down from the filter box),
// Up and Down move the marked row (Page Up and Down, Home and End by more), Enter opens it and
// Delete deletes it, asking first as its button does. The mark follows its record through
// redraws of the same list (a filter keystroke, a reload).
import { windowedTable } from './windowed-table.js';

const PAGE_ROWS = 10;
const lists = new WeakMap(); // table body -> { actions, selectedId }

// Called after each draw of `records` into `body` (its windowed view, which holds the records
// shown; a message row holds none). `records` is a list or one handed out in windows
// (core/record-windows.js): a row not yet come is neither marked nor opened. `actions`: { columns, open(record), remove(record) (none:
// Delete does nothing), filter (the box above the list that Down leaves for it; the page's
// live filter unless given, null for none), idOf(record) (what the mark follows: its `id`
// unless given) }.
export function wireListKeys(body, records, actions) {
  let st = lists.get(body);
  if (!st) {
    st = { actions, selectedId: null };
    lists.set(body, st);
    install(body, st);
  }
  st.actions = actions;
  if (st.selectedId !== null) {
    const i = records.findIndex((r) => r && idOf(st, r) === st.selectedId);
    windowedTable(body, actions).mark(i < 0 ? null : i, { reveal: false });
  }
}

const idOf = (st, record) => (st.actions.idOf ? st.actions.idOf(record) : record?.id);

function install(body, st) {
  const box = body.closest('.tbl-wrap');
  if (!box) return;
  box.tabIndex = 0;
  const view = () => windowedTable(body, st.actions);
  const shown = () => view().records ?? [];
  const select = (i) => {
    const records = shown();
    if (!records.length) return;
    const at = Math.max(0, Math.min(records.length - 1, i));
    const record = records.at(at);
    st.selectedId = (record && idOf(st, record)) ?? null;
    view().mark(at);
  };
  const current = () => (st.selectedId === null ? -1 : shown().findIndex((r) => r && idOf(st, r) === st.selectedId));
  const filter = 'filter' in st.actions ? st.actions.filter : document.getElementById('live-filter');
  box.addEventListener('keydown', (ev) => {
    if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
    const at = current();
    const record = at < 0 ? null : shown().at(at);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: PAGE_ROWS, PageUp: -PAGE_ROWS };
    if (ev.key in moves) {
      if (ev.key === 'ArrowUp' && at <= 0 && filter) filter.focus();
      else select(at < 0 ? 0 : at + moves[ev.key]);
    } else if (ev.key === 'Home' || ev.key === 'End') select(ev.key === 'Home' ? 0 : shown().length - 1);
    else if (ev.key === 'Enter' && record) st.actions.open(record);
    else if (ev.key === 'Delete' && record && st.actions.remove) st.actions.remove(record);
    else return;
    ev.preventDefault();
  });
  // The first row, or the one marked before, on the way down from the filter box.
  filter?.addEventListener('keydown', (ev) => {
    if (ev.key !== 'ArrowDown' || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    ev.preventDefault();
    box.focus();
    select(Math.max(0, current()));
  });
}
