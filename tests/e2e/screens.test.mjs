// Every dialog and page whole at the window's default size (1360×860) and at its minimum
// (1100×700), in the real window: each dialog's title and action buttons lie inside the window
// and are what the pointer finds at their centres, with nothing scrolled; long contents scroll
// inside the dialog's own body. Screenshots go to <build>/e2e-shots/screen-<size>-<name>.png.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { TEST_PASSWORD, TEST_USER, startApp } from './lib/harness.mjs';

const SIZES = [
  [1360, 860],
  [1100, 700],
];

const line = (i) => ({ product_name: `کالای ${i}`, quantity: 1, unit_price: 1000 * i, line_total: 1000 * i });
const lines20 = Array.from({ length: 20 }, (_, i) => line(i + 1));
const INVOICE = {
  invoice_no: 'P-20',
  order_no: '',
  date: '1404/02/05',
  description: '',
  total_amount: lines20.reduce((s, l) => s + l.line_total, 0),
  total_qty: 20,
  lines: lines20,
};
const sale = (i) => ({
  invoice_no: `S-${i}`,
  order_no: '',
  date: `1404/0${1 + (i % 6)}/10`,
  description: `فروش ${i}`,
  total_amount: 150_000 * i,
  total_qty: 1,
  lines: [line(i)].map((l) => ({ ...l, unit_price: 150_000 * i, line_total: 150_000 * i })),
});
const checks = Array.from({ length: 10 }, (_, i) => ({ check_no: `C-${i + 1}`, amount: 15_000, check_date: '1404/03/01' }));
const RECEIPT = {
  date: '1404/03/01',
  total_amount: 150_000,
  cash_amount: 0,
  non_cash_amount: 150_000,
  is_non_cash: true,
  checks,
  description: '',
  sale_id: 1,
  invoice_no: 'S-1',
};

// Where each selector's element lies, whether it is inside the window and whether the pointer
// finds it at its centre (it is neither clipped by a scroll box nor covered), and how far the
// document and the overlays are scrolled.
const MEASURE = `
  const [selectors] = arguments;
  const parts = selectors.map((sel) => {
    const el = document.querySelector(sel);
    if (!el) return { sel, missing: true };
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      sel,
      inside: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && r.height > 0,
      found: !!hit && (hit === el || el.contains(hit)),
    };
  });
  const scrolled = [document.scrollingElement, ...document.querySelectorAll('.overlay, .modal')]
    .some((el) => el.scrollTop !== 0 || el.scrollLeft !== 0);
  return { parts, scrolled, size: [innerWidth, innerHeight] };`;

async function assertWhole(app, size, name, selectors) {
  // A dialog pops in: the picture is taken once it stands still.
  await app.waitFor(() => app.exec('return document.getAnimations().every((a) => a.playState !== "running")'));
  await app.screenshot(`screen-${size}-${name}`);
  const m = await app.exec(MEASURE, selectors);
  for (const p of m.parts) {
    assert.ok(!p.missing, `${name}: ${p.sel} is missing`);
    assert.ok(p.inside && p.found, `${name} at ${m.size}: ${p.sel} is not whole in view (${JSON.stringify(p)})`);
  }
  assert.equal(m.scrolled, false, `${name}: the page or a dialog is scrolled`);
}

const modalGone = (app) => app.waitFor(async () => !(await app.exec('return !!document.querySelector("#modals .overlay")')));

async function enter(app, circle) {
  await app.click('#go-home');
  await app.click(`.circle.${circle}`);
  await app.waitFor('#tb [data-act]');
}

async function seed(app) {
  const ops = [['CreateInvoice', INVOICE], ...Array.from({ length: 55 }, (_, i) => ['CreateSale', sale(i + 1)]), ['CreateReceipt', RECEIPT]];
  for (const [op, payload] of ops) {
    const r = await app.settle(`window.App.${op}(${JSON.stringify(payload)})`);
    assert.ok(r.ok && r.value.success, `${op}: ${JSON.stringify(r)}`);
  }
  // A deleted invoice, for the list of deleted records.
  const gone = await app.settle(`window.App.CreateInvoice(${JSON.stringify({ ...INVOICE, invoice_no: 'GONE-1' })}).then((r) => window.App.DeleteRecord('invoice', r.data.id))`);
  assert.ok(gone.ok && gone.value.success, JSON.stringify(gone));
}

for (const [width, height] of SIZES) {
  const size = `${width}x${height}`;
  test(`every dialog and page whole at ${size}`, { timeout: 120_000 }, async () => {
    const app = await startApp({
      signIn: false,
      manifest: { version: '1.0.1', mandatory: false, changelog: '', download_url: 'https://h/x.exe' },
    });
    try {
      await app.cmd('POST', '/window/rect', { width, height });
      assert.deepEqual(await app.exec('return [innerWidth, innerHeight]'), [width, height]);

      await app.waitFor('#modals .overlay #upd', { timeout: 15_000 });
      await assertWhole(app, size, 'update-notice', ['#modals .modal-h', '#upd', '#skip']);
      await app.click('#skip');
      await modalGone(app);
      await assertWhole(app, size, 'home', ['.home-title h1', '.circle.c1', '.circle.c2', '.circle.c3', '.circle.c4']);

      await app.click('.circle.c1');
      await app.waitFor('#signin-go');
      await assertWhole(app, size, 'signin', ['#signin-title', '#signin-user', '#signin-pass', '#signin-go']);
      await app.type('#signin-user', TEST_USER);
      await app.type('#signin-pass', TEST_PASSWORD);
      await app.click('#signin-go');
      await app.waitFor(async () => !(await app.exec('return !!document.querySelector(".signin-overlay")')));
      await seed(app);

      // A purchase invoice of 20 lines: the lines scroll inside the dialog's body.
      await enter(app, 'c1');
      await app.click('#tb [data-act="edit"]');
      await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#lines-body tr").length')) === 20);
      await assertWhole(app, size, 'invoice-20-lines', ['#modals .modal-h span', '#x', '#trail', '#history-open', '#save', '#c']);
      assert.ok(await app.exec('const b = document.querySelector("#modals .modal-b"); return b.scrollHeight > b.clientHeight;'));
      // The record's history over the dialog.
      await app.click('#history-open');
      await app.waitFor('#history .h-entry');
      await assertWhole(app, size, 'history', ['#history .modal-h span', '#history-x', '#history .h-entry', '#history-close']);
      await app.click('#history-close');
      await app.click('#c');
      await modalGone(app);

      // The delete confirmation.
      await app.click('#tb [data-act="del"]');
      await assertWhole(app, size, 'delete', ['#modals .modal-h span', '#yes', '#no']);
      await app.click('#no');
      await modalGone(app);

      // The list's deleted records.
      await app.click('#deleted-open');
      await app.waitFor('#deleted-rows [data-restore]');
      await assertWhole(app, size, 'deleted', ['#modals .modal-h span', '#x', '#deleted-rows [data-restore]', '#c']);
      await app.click('#c');
      await modalGone(app);

      // A receipt of 10 cheques.
      await enter(app, 'c2');
      await app.click('#tb [data-act="edit"]');
      await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#chks tr").length')) === 10);
      await assertWhole(app, size, 'receipt-10-cheques', ['#modals .modal-h span', '#x', '#save', '#c']);
      // Closing it once something was typed asks first.
      await app.type('#r-desc', 'x');
      await app.click('#c');
      await app.waitFor('#ask-discard');
      await assertWhole(app, size, 'ask-discard', ['#ask-title', '#ask-stay', '#ask-drop']);
      await app.click('#ask-drop');
      await modalGone(app);
      // The card of keys (F1).
      await app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE031' }, { type: 'keyUp', value: '\uE031' }] }] });
      await app.waitFor('#keys-card');
      await assertWhole(app, size, 'keys', ['#keys-title', '#keys-card tr:last-child kbd', '#keys-close']);
      await app.click('#keys-close');

      // The chooser with 55 sales invoices: six page buttons, each in view and working.
      await app.click('#btn-new');
      await app.click('#inv-pick');
      await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#ppager button").length')) === 6);
      await assertWhole(app, size, 'chooser', ['#px', '#pq', '#ppager [data-page="1"]', '#ppager [data-page="6"]']);
      await app.click('#ppager [data-page="6"]');
      // With windows the page is asked of the server: its five rows come with the answer.
      await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#ptb tr").length')) === 5, { what: 'the last page of the chooser' });
      await app.click('#px');
      await app.click('#c');
      await modalGone(app);

      // List and report pages, their tables windowed (over 50 rows): heading, filter and count
      // stay in view over a scrolled table.
      await enter(app, 'c3');
      await app.exec('document.querySelector("#tb").closest(".tbl-wrap").scrollTop = 10000');
      assert.equal(await app.exec('return document.querySelector("#tb").closest(".tbl-wrap").classList.contains("windowed")'), true);
      await assertWhole(app, size, 'sales-list', ['.page-top h1', '#live-filter', '#cnt', '.tbl thead th', '#tb tr:nth-last-child(2)']);
      await app.click('#go-home');
      await app.click('.circle.c4');
      await app.waitFor('#rep-chart svg .bar');
      // The records' table: on a server that keeps VAT the seasons' table stands above it.
      await app.exec('document.querySelector("#tb").closest(".tbl-wrap").scrollTop = 10000');
      await assertWhole(app, size, 'report', ['.page-top h1', '#btn-print', '#rep-sum', '#rep-chart svg', '#r-q', '.tbl.report thead th', '#tb tr:nth-last-child(2)']);

      // The cheque page (the server follows cheques): its groups, a row's move confirmed, and
      // the balances view.
      await app.click('#btn-chq');
      await app.waitFor('#tb [data-act="deposited"]');
      await assertWhole(app, size, 'cheques', ['.page-top h1', '.tabs [data-view="balances"]', '#chq-groups .g-overdue', '#chq-groups .g-all', '#live-filter', '.tbl thead th', '#tb [data-act="edit"]']);
      await app.click('#tb [data-act="endorsed"]');
      await assertWhole(app, size, 'cheque-move', ['#modals .modal-h span', '#q-to', '#q-bank', '#q-note', '#save', '#c']);
      await app.click('#c');
      await modalGone(app);
      await app.click('.tabs [data-view="balances"]');
      await app.waitFor('#tb td.num');
      await assertWhole(app, size, 'balances', ['.page-top h1', '.tbl thead th[aria-sort]', '#live-filter', '#tb tr:not(.spacer) td:last-child']);
      await app.click('#go-home');
      await app.waitFor('#chq-home #chq-due');
      await assertWhole(app, size, 'home-cheques', ['#chq-home #chq-due-go', '.circle.c1', '.circle.c2', '.circle.c3', '.circle.c4']);

      // The products page (the server keeps products): the names of lines from before products
      // and linking one, the stock, a product's dialog and its card.
      await app.click('#btn-products');
      await app.click('.tabs [data-view="names"]');
      await app.waitFor('#tb [data-link]');
      await assertWhole(app, size, 'product-names', ['.page-top h1', '.tabs [data-view="products"]', '#live-filter', '.tbl thead th', '#tb [data-link]']);
      await app.click('#tb [data-link]');
      await assertWhole(app, size, 'product-link', ['#modals .modal-h span', '#l-name', '#l-unit', '#l-product', '#save', '#c']);
      await app.click('#save');
      await modalGone(app);
      await app.click('.tabs [data-view="products"]');
      await app.waitFor('#tb [data-act="card"]');
      await assertWhole(app, size, 'products', ['.page-top h1', '#live-filter', '.tbl thead th', '#tb [data-act="card"]', '#tb [data-act="edit"]']);
      await app.click('#tb [data-act="edit"]');
      await app.waitFor('#p-name');
      await assertWhole(app, size, 'product', ['#modals .modal-h span', '#p-name', '#p-code', '#p-unit', '#history-open', '#save', '#p-del', '#c']);
      await app.click('#c');
      await modalGone(app);
      await app.click('#tb [data-act="card"]');
      await app.waitFor('#card-body tbody tr');
      await assertWhole(app, size, 'product-card', ['#card .modal-h span', '#card .periods [data-period="all"]', '#card-print', '#card-xls', '#c']);
      await app.click('#c');
      await modalGone(app);
    } finally {
      await app.close();
    }
  });
}
