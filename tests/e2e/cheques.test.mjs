// The cheque desk in the real window against the reference server: a receipt's three cheques
// are on the cheque page; one deposited and then bounced puts its sales invoice's remainder
// back up by its amount; and when the program starts again the home screen reminds of the
// cheques in hand that are due. Screenshots at 1360×860 and 1100×700.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startApp, startServer, TEST_USER, TEST_PASSWORD } from './lib/harness.mjs';
import { gregorianToJalali, jalaliDateText } from '../../frontend/src/core/jalali.js';

// A date `days` from today, as the page's date text.
function dayText(days) {
  const d = new Date(Date.now() + days * 86400000);
  return jalaliDateText(...gregorianToJalali(d.getFullYear(), d.getMonth() + 1, d.getDate()));
}

const CHEQUES = [
  { check_no: 'CQ-1', amount: 3_000_000, check_date: dayText(-3) },
  { check_no: 'CQ-2', amount: 5_000_000, check_date: dayText(0) },
  { check_no: 'CQ-3', amount: 7_000_000, check_date: dayText(20) },
];
const TOTAL = CHEQUES.reduce((s, c) => s + c.amount, 0);
const SALE = {
  invoice_no: 'CHQ-S1',
  date: dayText(-5),
  description: 'فروش با چک | شماره: CHQ-S1',
  lines: [{ product_name: 'کاغذ', quantity: 1, unit_price: TOTAL, line_total: TOTAL }],
  total_amount: TOTAL,
};

let server;
let home;
let app;

before(async () => {
  server = await startServer();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-home-'));
  app = await startApp({ server, home, signIn: 'page' });
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
  await server?.stop();
  fs.rmSync(home, { recursive: true, force: true });
});

async function host(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  assert.equal(r.value?.success, true, JSON.stringify(r.value));
  return r.value;
}

const texts = (css) =>
  app.exec('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/[\\u2068\\u2069]/g, ""));', css);
const modalGone = () => app.waitFor(async () => !(await app.exec('return !!document.querySelector("#modals .overlay")')), { what: 'the dialog closed' });

// The sale's row on the balances view once its remainder reads `remainder` (the view draws
// what it had at once, then the server's fresh figures), as its cells' texts.
async function balanceRow(remainder) {
  await app.click('.tabs [data-view="balances"]');
  let row;
  await app.waitFor(async () => {
    const rows = await app.exec('return [...document.querySelectorAll("#tb tr")].map((tr) => [...tr.cells].map((td) => td.textContent));');
    row = rows.find((cells) => cells[1] === 'CHQ-S1');
    return row?.at(-1) === remainder;
  }, { what: `the sale's remainder ${remainder}` });
  await app.click('.tabs [data-view="cheques"]');
  await app.waitFor('#chq-groups .tile');
  return row;
}

// Whether the server's sign-in listed `name` among what it offers.
const offered = async (name) => (await app.exec('return JSON.parse(sessionStorage.getItem("qx_features") || "[]")')).includes(name);

// Moves the cheque through its row's button and the confirmation.
async function move(id, to, note) {
  await app.click(`#tb [data-id="${id}"][data-act="${to}"]`);
  await app.waitFor('#modals #q-note');
  if (note) await app.type('#q-note', note);
  await app.click('#save');
  await modalGone();
  // Where the server keeps payments a bounced cheque leaves «همه» for a group of its own.
  if (to === 'bounced' && (await offered('payments'))) await app.click('#chq-groups [data-group="bounced"]');
  await app.waitFor(async () => (await app.exec(`return document.querySelector('#tb [data-id="${id}"]')?.closest('tr')?.textContent ?? ''`)).length > 0);
}

test('a receipt\'s cheques on the cheque page; a bounced one puts its sale\'s remainder back up', { timeout: 120_000 }, async () => {
  const sale = await host(`window.App.CreateSale(${JSON.stringify(SALE)})`);
  await host(`window.App.CreateReceipt(${JSON.stringify({
    date: SALE.date, total_amount: TOTAL, cash_amount: 0, is_non_cash: true, non_cash_amount: TOTAL,
    checks: CHEQUES, description: '', sale_id: sale.data.id, invoice_no: 'CHQ-S1',
  })})`);

  // The sign-in listed cheques among what the server offers: the header's button on a page.
  await app.click('.circle.c2');
  await app.click('#btn-chq');
  await app.waitFor(async () => (await texts('#tb tr')).length === 3, { what: 'three cheques' });
  const rows = await texts('#tb tr');
  for (const c of CHEQUES) assert.ok(rows.some((r) => r.includes(c.check_no)), `${c.check_no} in ${rows}`);
  const ids = await app.exec('return [...document.querySelectorAll("#tb [data-act=\\"edit\\"]")].map((b) => b.dataset.id)');
  const [overdueId, todayId] = ids;

  for (const [width, height] of [[1360, 860], [1100, 700]]) {
    await app.cmd('POST', '/window/rect', { width, height });
    await app.screenshot(`cheques-${width}x${height}`);
  }
  await app.cmd('POST', '/window/rect', { width: 1360, height: 860 });

  await balanceRow('۰');
  await move(todayId, 'deposited', 'بانک ملت شعبه مرکزی');
  assert.equal((await balanceRow('۰')).at(-3), '۱۵,۰۰۰,۰۰۰'); // all three still pending
  await move(todayId, 'bounced');
  const bounced = await balanceRow('۵,۰۰۰,۰۰۰');
  assert.deepEqual(bounced.slice(-4), ['۰', '۱۰,۰۰۰,۰۰۰', '۵,۰۰۰,۰۰۰', '۵,۰۰۰,۰۰۰']); // cleared, pending, bounced, remainder
  const statuses = await texts('#tb .st');
  assert.ok(statuses.includes('برگشت خورد'), statuses.join(','));
  assert.ok(overdueId);
});

test('the cheque list sorts by its titles and goes by the keys', { timeout: 60_000 }, async () => {
  await app.click('.tabs [data-view="cheques"]');
  await app.click('#chq-groups [data-group="all"]');
  // The bounced one is not among them where the server keeps payments.
  const count = (await offered('payments')) ? 2 : 3;
  await app.waitFor(async () => (await texts('#tb tr')).length === count, { what: `${count} cheques` });
  const amounts = () => app.exec('return [...document.querySelectorAll("#tb tr td.num")].map((td) => td.textContent)');
  await app.click('.tbl thead th:nth-child(2)');
  const up = await amounts();
  assert.equal(await app.exec('return document.querySelector(".tbl thead th:nth-child(2)").getAttribute("aria-sort")'), 'ascending');
  await app.click('.tbl thead th:nth-child(2)');
  assert.deepEqual(await amounts(), [...up].reverse());
  assert.equal(await app.exec('return document.querySelector(".tbl thead th:nth-child(2)").textContent'), 'مبلغ (ریال)');
  await app.click('#live-filter');
  const keys = (...values) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }] });
  await keys('\uE015'); // Down: the first row
  assert.equal(await app.exec('return document.activeElement.className'), 'tbl-wrap');
  assert.equal(await app.exec('return document.querySelector("#tb tr.sel td.num")?.textContent'), up.at(-1));
  await keys('\uE007'); // Enter: its bank and note
  await app.waitFor('#q-bank');
  await app.screenshot('cheques-by-keys');
  await app.click('#c');
  await app.exec('localStorage.removeItem("qx_sort")');
});

test('the next start reminds of the cheques in hand that are due, after the sign-in it asks for', { timeout: 120_000 }, async () => {
  await app.close();
  app = await startApp({ server, home, signIn: false });
  // An earlier run's sign-in listed cheques: it asks for a sign-in at start.
  await app.waitFor('#signin-go', { timeout: 15_000 });
  await app.type('#signin-user', TEST_USER);
  await app.type('#signin-pass', TEST_PASSWORD);
  await app.click('#signin-go');
  await app.waitFor('#chq-home #chq-due', { timeout: 15_000 });
  // CQ-1 (three days past due) is in hand; CQ-2 bounced, CQ-3 not yet due.
  assert.equal((await texts('#chq-due'))[0], '۱ چک نزد ما به مبلغ ۳,۰۰۰,۰۰۰ ریال سررسیدش امروز است یا گذشته.');
  for (const [width, height] of [[1360, 860], [1100, 700]]) {
    await app.cmd('POST', '/window/rect', { width, height });
    await app.screenshot(`cheques-home-${width}x${height}`);
    // The card sits beside the ring: every circle is still what the pointer finds at its centre.
    const hits = await app.exec(`return [...document.querySelectorAll('.circles .circle')].map((c) => {
      const r = c.getBoundingClientRect();
      return c.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    });`);
    assert.deepEqual(hits, [true, true, true, true], `${width}x${height}`);
  }
  await app.click('#chq-due-go');
  await app.waitFor(async () => (await texts('#tb tr')).length === 1, { what: 'the overdue cheque' });
  assert.ok((await texts('#tb tr'))[0].includes('CQ-1'));
});
