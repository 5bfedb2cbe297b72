// A chooser of records over a dialog, as the sale-invoice chooser is: a second overlay above
// the modal container with a search in any digits, ten rows a page under the same pager, the
// rows by the keys. What it lists and how a row reads come from its caller.
import { html, setHtml } from '../core/html.js';
import { searchFold } from '../core/digits.js';
import { pagerButtons } from './sale-chooser.js';
import { wireChooserKeys } from './chooser-keys.js';

const PAGE_SIZE = 10;

// `title`, `placeholder`: the chooser's heading and search box; `heads`: its column titles
// (a last one for the button is added); `cells(record)`: a row's cells; `searchText(record)`:
// what the search looks in; `idOf(record)`; `cached`: records to show at once; `fetch()`: the
// fresh list; `failure`: what a failed fetch says. `callback(record)` takes the one chosen.
export function pickRecord({ title, placeholder, heads, cells, searchText, idOf, cached = [], fetch, failure }, callback) {
  const span = heads.length + 1;
  const overlay = document.createElement('div');
  overlay.className = 'overlay top';
  overlay.style.zIndex = '300';
  setHtml(overlay, html`<div class="modal lg">
<div class="modal-h"><span>${title}</span><button class="modal-x" id="px" type="button">×</button></div>
<div class="modal-b chooser">
<input class="inp" id="pq" type="text" placeholder="${placeholder}">
<div class="tbl-wrap"><table class="tbl"><thead><tr>${heads.map((h) => html`<th>${h}</th>`)}<th></th></tr></thead><tbody id="ptb"><tr><td colspan="${span}" class="empty">در حال بارگذاری...</td></tr></tbody></table></div>
<div id="ppager"></div>
</div>
</div>`);
  document.body.appendChild(overlay);
  const body = overlay.querySelector('#ptb');
  const pager = overlay.querySelector('#ppager');
  let list = [];
  let page = 1;
  let query = '';
  const texts = new WeakMap();
  const textOfRecord = (r) => {
    if (!texts.has(r)) texts.set(r, searchFold(searchText(r)));
    return texts.get(r);
  };

  const render = () => {
    const needle = searchFold(query);
    const matches = list.filter((r) => r && (!needle || textOfRecord(r).includes(needle)));
    const pages = Math.max(1, Math.ceil(matches.length / PAGE_SIZE));
    if (page > pages) page = pages;
    const shown = matches.slice(PAGE_SIZE * (page - 1), PAGE_SIZE * page);
    setHtml(body, shown.length
      ? html`${shown.map((r) => html`<tr>${cells(r)}<td><button class="btn btn-p btn-s" type="button" data-id="${String(idOf(r))}">انتخاب</button></td></tr>`)}`
      : html`<tr><td colspan="${span}" class="empty">موردی نیست</td></tr>`);
    setHtml(pager, html`${pagerButtons(page, pages).map(
      (b) => html`<button class="${b.current ? 'btn btn-p btn-s' : 'btn btn-g btn-s'}" type="button" data-page="${b.page}"${b.disabled ? html` disabled` : ''}>${b.label}</button>`,
    )}`);
  };

  body.addEventListener('click', (ev) => {
    const btn = ev.target?.closest?.('button[data-id]');
    const record = btn && list.find((r) => r && String(idOf(r)) === btn.getAttribute('data-id'));
    if (!record) return;
    overlay.remove();
    callback(record);
  });
  pager.addEventListener('click', (ev) => {
    const btn = ev.target?.closest?.('button[data-page]');
    if (!btn) return;
    page = Number(btn.getAttribute('data-page'));
    render();
  });
  overlay.querySelector('#pq').addEventListener('input', (ev) => {
    query = ev.target.value.trim();
    page = 1;
    render();
  });
  overlay.querySelector('#px').onclick = () => overlay.remove();
  wireChooserKeys(overlay, body, overlay.querySelector('#pq'));

  if (cached.length) {
    list = cached;
    render();
  }
  return (async () => {
    try {
      list = await fetch();
    } catch {
      setHtml(body, html`<tr><td colspan="${span}" class="empty">${failure}</td></tr>`);
      return;
    }
    render();
  })();
}
