// A list page's way to its deleted records: a button in the list's header, shown once the
// server has shown that it keeps a history (a record naming who made it, or an answer to the
// list of deleted records). A list that is empty says nothing, so then the server is asked once
// a run for that kind; a server without a history refuses, and the page stays as it was.
import { html, setHtml } from '../core/html.js';
import { state } from '../core/state.js';
import { ListDeleted } from '../core/host.js';
import { serverKeepsHistory, learnHistoryKept } from '../core/ledger.js';
import { openDeletedRecords } from '../dialogs/deleted-records.js';
import { rowCells } from './lists.js';

const asked = new Set(); // kinds whose deleted records were asked for to learn about the server

async function historyKept(page) {
  if (serverKeepsHistory() || state[page.cache].length || asked.has(page.entity)) return serverKeepsHistory();
  asked.add(page.entity);
  try {
    const result = await ListDeleted(page.entity);
    if (result?.success === true && Array.isArray(result.data)) learnHistoryKept();
  } catch {
    // no such call on this host: nothing to offer
  }
  return serverKeepsHistory();
}

// After the page's list is drawn: adds the button when the server keeps a history.
export async function offerDeleted(page) {
  if (!(await historyKept(page)) || state.page !== page.key) return;
  const row = document.querySelector('#main .card-h .row');
  if (!row || row.querySelector('#deleted-open')) return;
  const holder = document.createElement('span');
  setHtml(holder, html`<button class="btn btn-g btn-s" id="deleted-open" type="button">حذف‌شده‌ها</button>`);
  const button = holder.firstElementChild;
  button.onclick = () => openDeletedRecords(page, rowCells(page.entity));
  row.prepend(button);
}

// For tests: ask again.
export function resetDeletedOffer() {
  asked.clear();
}
