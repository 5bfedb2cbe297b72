// The record lists on a server that lists `windows`: the page asks for windows and holds no list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { state } from '../../src/core/state.js';
import { resetFeatures } from '../../src/core/features.js';
import { setSignInPrompt } from '../../src/core/signin.js';
import { listPageFrame, FILTER_PAUSE_MS, forgetWindows } from '../../src/pages/lists.js';
import { pickSaleInvoice } from '../../src/widgets/sale-chooser.js';
import { printList, exportList } from '../../src/pages/list-output.js';
import { partiesPageBody, loadPartiesPage } from '../../src/pages/parties.js';
import { BLOCK } from '../../src/core/record-windows.js';
import { setHtml } from '../../src/core/html.js';
import { LIST_PAGES, fakeApp, mountShell, settle, signedInOffering, type, $, $$, lastToast, clearToasts } from '../support/page.js';
import { numbered, windowAnswer } from '../support/windows.js';

const badge = () => $('#cnt').textContent;
const ids = () => $$('#tb [data-act="del"]').map((b) => Number(b.dataset.id));
const pause = () => new Promise((r) => setTimeout(r, FILTER_PAUSE_MS + 10));

function openPage(key, filter = '') {
  state.page = key;
  state.filter = filter;
  const p = LIST_PAGES[key];
  mountShell();
  setHtml($('#main'), listPageFrame(p.title, p.subtitle, p.columns, p.count));
  // The shell's handler of the filter box.
  $('#live-filter').addEventListener('input', (ev) => {
    state.filter = ev.target.value.trim();
    p.filter();
  });
  return p.load();
}

const invoices = numbered(5000, (i) => ({ order_no: i % 2 ? 'odd' : 'even' }));
const windowsOf = (list) => async ({ window }) => windowAnswer(list, window);

beforeEach(() => {
  forgetWindows();
  signedInOffering('windows');
  clearToasts();
});
afterEach(() => {
  resetFeatures();
  delete window.App;
  localStorage.removeItem('qx_sort');
  for (const o of $$('body > .overlay')) o.remove();
});

describe('a list in windows', () => {
  it('draws its first screen from the first window, never asking for the whole list, and counts every match', async () => {
    const app = fakeApp({ ListInvoices: windowsOf(invoices) });
    await openPage('invoice');
    expect(app.ListInvoices.mock.calls).toEqual([[{ window: { offset: 0, limit: BLOCK } }]]);
    expect(ids().slice(0, 3)).toEqual([1, 2, 3]);
    expect(badge()).toBe('۵۰۰۰ مورد');
    expect(state.inv).toEqual([]);
  });

  it.each([
    ['receipt', 'ListReceipts', (w) => ({ window: w })],
    ['sales', 'GetReport', (w) => ({ window: { entity: 'sale', ...w } })],
  ])('%s asks %s for its windows', async (key, op, asked) => {
    const app = fakeApp({ [op]: async ({ window }) => windowAnswer(numbered(3), window.entity ? { ...window } : window) });
    await openPage(key);
    expect(app[op].mock.calls).toEqual([[asked({ offset: 0, limit: BLOCK })]]);
    expect(ids()).toEqual([1, 2, 3]);
  });

  it('a filter is asked for once the typing pauses, and an older answer never replaces a newer one', async () => {
    const held = [];
    const app = fakeApp({
      ListInvoices: ({ window }) => new Promise((resolve) => held.push({ window, go: () => resolve(windowAnswer(invoices, window)) })),
    });
    const opened = openPage('invoice');
    held.shift().go();
    await opened;
    type($('#live-filter'), 'e');
    type($('#live-filter'), 'ev');
    type($('#live-filter'), 'eve');
    await pause();
    expect(held.map((h) => h.window.filter)).toEqual(['eve']);
    type($('#live-filter'), 'inv-4999');
    await pause();
    // The newer answer first, then the older: the newer stays.
    held[1].go();
    await settle();
    expect([ids(), badge()]).toEqual([[4999], '۱ مورد']);
    held[0].go();
    await settle();
    expect([ids(), badge()]).toEqual([[4999], '۱ مورد']);
    expect(app.ListInvoices).toHaveBeenCalledTimes(3);
  });

  it('a column title asks for the server\'s sort, from the first row', async () => {
    const app = fakeApp({ ListInvoices: windowsOf(invoices) });
    await openPage('invoice');
    $$('.tbl thead th')[3].click();
    await settle();
    $$('.tbl thead th')[3].click();
    await settle();
    expect(app.ListInvoices.mock.calls.slice(1).map(([d]) => d.window.sort)).toEqual([
      { column: 'total_amount', direction: 'asc' },
      { column: 'total_amount', direction: 'desc' },
    ]);
    expect(ids()[0]).toBe(5000);
    expect($$('.tbl thead th')[3].getAttribute('aria-sort')).toBe('descending');
  });

  it('entered again: the last windows at once, then the fresh first window', async () => {
    fakeApp({ ListInvoices: windowsOf(invoices) });
    await openPage('invoice');
    let release;
    window.App.ListInvoices = vi.fn(({ window }) => new Promise((r) => (release = () => r(windowAnswer(invoices.slice(1), window)))));
    const opened = openPage('invoice');
    expect([ids()[0], badge()]).toEqual([1, '۵۰۰۰ مورد']);
    release();
    await opened;
    expect([ids()[0], badge()]).toEqual([2, '۴۹۹۹ مورد']);
  });

  it('a call that cannot be made shows the failure row when nothing is drawn; a refusal is an empty list', async () => {
    fakeApp({ ListInvoices: async () => { throw new Error('no host'); } });
    await openPage('invoice');
    expect($('#tb td').textContent).toBe('خطا در دریافت');
    fakeApp({ ListInvoices: async () => ({ success: false, message: 'no' }) });
    await openPage('invoice');
    expect([$('#tb td').textContent, badge()]).toEqual(['موردی نیست', '۰ مورد']);
  });
});

describe('a list opened before the sign-in that lists windows', () => {
  afterEach(() => setSignInPrompt(null));

  it('is asked for again as a window, never whole, and then drawn in windows', async () => {
    resetFeatures();
    let signedIn = false;
    const app = fakeApp({
      ListInvoices: async (data) => (signedIn ? windowAnswer(invoices, data.window ?? { offset: 0, limit: 1e9 }) : { success: false, message: 'ورود لازم است', login_required: true }),
    });
    setSignInPrompt(async () => {
      signedIn = true;
      signedInOffering('windows');
    });
    await openPage('invoice');
    expect(app.ListInvoices.mock.calls.map(([d]) => d)).toEqual([{}, { window: { offset: 0, limit: BLOCK } }, { window: { offset: 0, limit: BLOCK } }]);
    expect([ids()[0], badge(), state.inv]).toEqual([1, '۵۰۰۰ مورد', []]);
  });
});

describe('the sale chooser with windows', () => {
  it('asks for each page of ten and each search itself, and hands the picked invoice over', async () => {
    const sales = numbered(95, (i) => ({ description: i === 41 ? 'کارتن' : 'فروش' }));
    const app = fakeApp({ GetReport: windowsOf(sales) });
    document.body.innerHTML = '<div id="app"><div id="modals"></div></div>';
    const picked = vi.fn();
    await pickSaleInvoice(picked);
    await settle();
    expect(app.GetReport.mock.calls[0][0]).toEqual({ window: { entity: 'sale', offset: 0, limit: 10 } });
    expect($$('#ppager button').map((b) => b.textContent)).toEqual(['اول', 'قبلی', '۱', '۲', '۳', '۴', '۵', 'بعدی', 'آخر']);
    $$('#ppager button').at(-1).click();
    await settle();
    expect(app.GetReport.mock.calls.at(-1)[0].window.offset).toBe(90);
    expect($$('#ptb tr b').map((b) => b.textContent)).toEqual(['INV-91', 'INV-92', 'INV-93', 'INV-94', 'INV-95']);
    type($('#pq'), 'کار');
    type($('#pq'), 'کارتن');
    await pause();
    await settle();
    expect(app.GetReport.mock.calls.at(-1)[0].window).toEqual({ entity: 'sale', offset: 0, limit: 10, filter: 'کارتن' });
    expect(app.GetReport).toHaveBeenCalledTimes(3);
    $('#ptb button[data-id]').click();
    expect(picked).toHaveBeenCalledWith(sales[41]);
    expect(state.sale).toEqual([]);
  });
});

describe('printing and the workbook of a list in windows', () => {
  // A print window that keeps what is written into it.
  function printWindow() {
    const written = [];
    const w = { closed: false, focus() {}, print: vi.fn(), close() {}, document: { open() {}, close() {}, write: (t) => written.push(t), getElementById: () => null } };
    vi.spyOn(window, 'open').mockReturnValue(w);
    return { w, text: () => written.join('') };
  }
  afterEach(() => vi.restoreAllMocks());

  it('the buttons come only with windows, and the printout writes every matching row, in windows, in the list\'s sort', async () => {
    const app = fakeApp({ ListInvoices: windowsOf(invoices) });
    localStorage.setItem('qx_sort', JSON.stringify({ invoice: { column: 1, dir: 'desc' } }));
    await openPage('invoice', 'odd');
    expect($('#list-print').textContent).toBe('چاپ');
    const { text } = printWindow();
    expect(await printList(LIST_PAGES.invoice)).toBe(true);
    const asked = app.ListInvoices.mock.calls.slice(1).map(([d]) => d.window);
    expect(asked).toEqual([0, 1000, 2000].map((offset) => ({ offset, limit: 1000, filter: 'odd', sort: { column: 'date', direction: 'desc' } })));
    const doc = text();
    expect(doc.match(/<tr><td><b>/g)).toHaveLength(2500);
    expect(doc).toContain('جستجو: «\u2068odd\u2069»');
    expect(doc.match(/<section class="sheet/g)).toHaveLength(1 + Math.ceil((2500 - 18) / 38));
    expect(doc).toContain('<section class="sheet last">');

    resetFeatures();
    fakeApp({ ListInvoices: async () => ({ success: true, data: invoices.slice(0, 2) }) });
    await openPage('invoice');
    expect($('#list-print')).toBeNull();
  });

  it('a print window closed while it is written stops asking for rows, with nothing to say', async () => {
    const app = fakeApp({ ListInvoices: windowsOf(invoices) });
    await openPage('invoice');
    const { w } = printWindow();
    const write = w.document.write;
    let writes = 0;
    w.document.write = (t) => {
      write(t);
      if (++writes === 2) w.closed = true; // after the first step of sheets
    };
    clearToasts();
    expect(await printList(LIST_PAGES.invoice)).toBe(false);
    expect(app.ListInvoices.mock.calls.length).toBeLessThan(1 + 5);
    expect(w.print).not.toHaveBeenCalled();
    expect(lastToast()).toBeUndefined();
  });

  it('the workbook holds each matching row\'s four columns; a window refused halfway makes none', async () => {
    let refuse = false;
    const app = fakeApp({
      ListInvoices: async ({ window }) => (refuse && window.offset > 0 ? { success: false } : windowAnswer(invoices, window)),
      ExportExcel: async () => ({ success: true, opened: true, path: '/tmp/x.xlsx' }),
    });
    await openPage('invoice', 'inv-49');
    await exportList(LIST_PAGES.invoice);
    const [rows, title, period] = app.ExportExcel.mock.calls[0];
    expect(rows).toHaveLength(111);
    expect(rows[0]).toEqual({ date: invoices[48].date, type: 'فاکتور خرید', desc: 'INV-49', amount: 490 });
    expect([title, period]).toEqual(['سامانه حسابداری زلماوی - دارمیک — فاکتور خرید', 'جستجو: «\u2068inv-49\u2069»']);
    refuse = true;
    state.filter = '';
    await exportList(LIST_PAGES.invoice);
    expect(app.ExportExcel).toHaveBeenCalledTimes(1);
    expect(lastToast()).toEqual(['ردیف‌های فهرست برای خروجی اکسل دریافت نشد', 'error']);
  });
});

describe('the parties list with windows', () => {
  const parties = Array.from({ length: 300 }, (_, i) => ({ party_id: i + 1, id: i + 1, name: `طرف ${i + 1}`, kind: 'customer', phone: '', balance: i * 10, cheques_in_hand: 0 }));
  const names = () => $$('#tb tr:not(.spacer) td:first-child b').map((b) => b.textContent);
  async function openParties(answer) {
    signedInOffering('windows', 'parties');
    state.page = 'parties';
    state.partyView = 'list';
    state.partySort = undefined;
    state.filter = '';
    const app = fakeApp({ ListPartyBalances: answer, ListParties: async () => ({ success: true, data: [] }) });
    mountShell();
    setHtml($('#main'), partiesPageBody());
    await loadPartiesPage();
    await settle();
    return app;
  }

  it('asks for the rows in view with the count of all, and a title asks for the server\'s sort', async () => {
    const app = await openParties(windowsOf(parties));
    expect(app.ListPartyBalances.mock.calls).toEqual([[{ window: { offset: 0, limit: BLOCK, sort: { column: 'name', direction: 'asc' } } }]]);
    expect(badge()).toBe('۳۰۰ مورد');
    expect(names()[0]).toBe('طرف 1');
    $('#pt-head [data-col="3"]').click();
    await settle();
    expect(app.ListPartyBalances.mock.calls.at(-1)[0].window.sort).toEqual({ column: 'balance', direction: 'asc' });
  });

  it('a server that answers with the whole list is drawn as before', async () => {
    await openParties(async () => ({ success: true, data: parties.slice(0, 3) }));
    expect([names(), badge()]).toEqual([['طرف 1', 'طرف 2', 'طرف 3'], '۳ مورد']);
  });
});
