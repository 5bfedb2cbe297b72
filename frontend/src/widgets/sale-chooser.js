// Sale-invoice chooser: a second overlay above the receipt dialog, outside the modal container,
// with a search over the sales invoices and ten rows a page. It shows the cached sales
// invoices at once and then the server's fresh list, which becomes the cache. On a server whose
// sign-in listed `windows` it asks the server for each page of ten itself (filtered by the
// server, which looks at the sales' date and description) and holds only that page.
import { state } from '../core/state.js';
import { html, isolated, setHtml } from '../core/html.js';
import { fetchSales } from '../core/records.js';
import { GetReport } from '../core/host.js';
import { windowOf, windowsOn } from '../core/record-windows.js';
import { toPersianDigits, formatAmount, searchFold } from '../core/digits.js';
import { textOf, orDash } from '../core/texts.js';
import { wireChooserKeys } from './chooser-keys.js';

const PAGE_SIZE = 10;
// Up to this many pages the pager has a button for each; beyond, it shows the first, previous,
// next and last pages' buttons and AROUND pages on each side of the current one.
const ALL_PAGES_UP_TO = 7;
const AROUND = 2;
// With windows, a search's page is asked for once the typing pauses this long.
const SEARCH_PAUSE_MS = 60;

// The pager's buttons for page `page` of `pages`: { label, page, current }, in reading order.
export function pagerButtons(page, pages) {
  const number = (p) => ({ label: toPersianDigits(p), page: p, current: p === page });
  if (pages <= ALL_PAGES_UP_TO) return Array.from({ length: pages }, (_, i) => number(i + 1));
  // Always as many numbers, the window moved in from either end.
  const first = Math.max(1, Math.min(page - AROUND, pages - 2 * AROUND));
  const numbers = Array.from({ length: 2 * AROUND + 1 }, (_, i) => number(first + i));
  const step = (label, p) => ({ label, page: p, current: false, disabled: p === page });
  return [step('اول', 1), step('قبلی', Math.max(1, page - 1)), ...numbers, step('بعدی', Math.min(pages, page + 1)), step('آخر', pages)];
}

// What identifies a sales invoice to a person: its number, else its description, else its id.
export function invoiceLabel(inv) {
  return textOf(inv.invoice_no) || textOf(inv.description) || `#${textOf(inv.id)}`;
}

export function pickSaleInvoice(callback) {
  const overlay = document.createElement('div');
  // `top`: the chooser stays where it opened while its results grow and shrink.
  overlay.className = 'overlay top';
  overlay.style.zIndex = '300';
  setHtml(overlay, html`<div class="modal lg">
<div class="modal-h"><span>انتخاب فاکتور فروش</span><button class="modal-x" id="px" type="button">×</button></div>
<div class="modal-b chooser">
<input class="inp" id="pq" type="text" placeholder="جستجو در شماره، تاریخ، مبلغ، شرح...">
<div class="tbl-wrap"><table class="tbl"><thead><tr><th>شماره / شرح</th><th>تاریخ</th><th>مبلغ (ریال)</th><th></th></tr></thead><tbody id="ptb"><tr><td colspan="4" class="empty">در حال بارگذاری...</td></tr></tbody></table></div>
<div id="ppager"></div>
</div>
</div>`);
  document.body.appendChild(overlay);

  const body = overlay.querySelector('#ptb');
  const pager = overlay.querySelector('#ppager');
  let list = [];
  let page = 1;
  let query = '';
  const windowed = windowsOn();

  // Folded (searchFold), so a digit is found whichever script it was typed in.
  const searchText = (inv) =>
    searchFold([inv.id, inv.invoice_no, inv.description, inv.date, inv.total_amount, formatAmount(inv.total_amount)].map(textOf).join(' '));

  const render = () => {
    const needle = searchFold(query);
    const matches = list.filter((inv) => !needle || searchText(inv).includes(needle));
    const pages = Math.max(1, Math.ceil(matches.length / PAGE_SIZE));
    if (page > pages) page = pages;
    draw(matches.slice(PAGE_SIZE * (page - 1), PAGE_SIZE * page), pages);
  };

  const draw = (shown, pages) => {
    if (shown.length) {
      setHtml(body, html`${shown.map((inv) => html`<tr><td><b>${isolated(invoiceLabel(inv))}</b></td><td>${orDash(inv.date)}</td><td class="num">${formatAmount(inv.total_amount)}</td><td><button class="btn btn-p btn-s" type="button" data-id="${textOf(inv.id)}">انتخاب</button></td></tr>`)}`);
    } else {
      setHtml(body, html`<tr><td colspan="4" class="empty">موردی نیست</td></tr>`);
    }
    const buttons = pagerButtons(page, pages).map(
      (b) => html`<button class="${b.current ? 'btn btn-p btn-s' : 'btn btn-g btn-s'}" type="button" data-page="${b.page}"${b.disabled ? html` disabled` : ''}>${b.label}</button>`,
    );
    setHtml(pager, html`${buttons}`);
  };

  body.addEventListener('click', (ev) => {
    const btn = ev.target?.closest?.('button[data-id]');
    if (!btn) return;
    const id = Number(btn.getAttribute('data-id'));
    const inv = list.find((x) => x && Number(x.id) === id);
    if (!inv) return;
    overlay.remove();
    callback(inv);
  });
  pager.addEventListener('click', (ev) => {
    const btn = ev.target?.closest?.('button[data-page]');
    if (!btn) return;
    page = Number(btn.getAttribute('data-page'));
    if (windowed) askPage();
    else render();
  });
  let typing = 0;
  overlay.querySelector('#pq').addEventListener('input', (ev) => {
    query = ev.target.value.trim();
    page = 1;
    if (!windowed) render();
    else {
      clearTimeout(typing);
      typing = setTimeout(askPage, SEARCH_PAUSE_MS);
    }
  });
  overlay.querySelector('#px').onclick = () => overlay.remove();
  wireChooserKeys(overlay, body, overlay.querySelector('#pq'));

  // With windows: the page of the server's matches in view, the newest asked for drawn alone.
  let asked = 0;
  const askPage = async () => {
    const mine = ++asked;
    let result;
    try {
      result = await GetReport({ window: { entity: 'sale', ...windowOf(PAGE_SIZE * (page - 1), PAGE_SIZE, query, null) } });
    } catch {
      result = undefined;
    }
    if (mine !== asked || !overlay.isConnected) return;
    const data = result?.success === true ? result.data : null;
    if (!data || !Array.isArray(data.rows)) {
      setHtml(body, html`<tr><td colspan="4" class="empty">خطا در دریافت فاکتورها</td></tr>`);
      return;
    }
    const pages = Math.max(1, Math.ceil((Number(data.total) || 0) / PAGE_SIZE));
    if (page > pages && data.total > 0) {
      page = pages;
      askPage();
      return;
    }
    list = data.rows;
    draw(list, pages);
  };
  if (windowed) return askPage();

  if (state.sale.length) {
    list = state.sale;
    render();
  }
  return (async () => {
    try {
      list = await fetchSales();
    } catch {
      setHtml(body, html`<tr><td colspan="4" class="empty">خطا در دریافت فاکتورها</td></tr>`);
      return;
    }
    state.sale = list;
    render();
  })();
}
