// Money out in the real window against the reference server: a supplier's purchase invoice of
// 150,000,000 paid 115,500,000 now, 40,000,000 in cash and two of the firm's own cheques with
// their Sayad ids, typed by keys; the purchase then owes 34,500,000 on the purchase list; on the
// cheque page's tab of the firm's cheques the bank-needs line asks for the past-due one today,
// and once that one is cleared it asks for nothing; the report tells what went out. Screenshots
// at 1360×860 and 1100×700.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { sleep, startApp, startServer } from './lib/harness.mjs';
import { dayText, keyboardOf } from './lib/keyboard.mjs';

const SIZES = [
  [1360, 860],
  [1100, 700],
];
const TOTAL = 150_000_000;
const PURCHASE = {
  invoice_no: 'OUT-40',
  order_no: '',
  date: dayText(-10),
  description: '',
  lines: [{ product_name: 'پارچه', quantity: 1, unit_price: TOTAL, line_total: TOTAL }],
  total_amount: TOTAL,
  total_qty: 1,
};
// The first is already past due, the second falls due well after this month.
const CHEQUES = [
  { no: 'PO-1', amount: '40000000', date: dayText(-2), bank: 'ملت', sayad: '۱۱۱۱۲۲۲۲۳۳۳۳۴۴۴۴' },
  { no: 'PO-2', amount: '35500000', date: dayText(45), bank: 'تجارت', sayad: '5555666677778888' },
];


let server;
let home;
let app;

before(async () => {
  server = await startServer();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-money-out-'));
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
  return r.value;
}

// Keys go to whatever has focus, as a user's do.
const { press, typeText } = keyboardOf(() => app);

const focused = () => app.exec('const a = document.activeElement; return a ? (a.id || a.className) : null;');
const value = (id) => app.exec('return document.getElementById(arguments[0])?.value;', id);
const dialogOpen = () => app.exec('return !!document.querySelector("#modals .overlay");');
const rowsOf = (css) => app.exec('return [...document.querySelectorAll(arguments[0])].map((tr) => [...tr.cells].map((td) => td.textContent.replace(/[\\u2068\\u2069]/g, "")));', css);
const texts = (css) => app.exec('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/[\\u2068\\u2069]/g, ""));', css);
const still = () => app.waitFor(() => app.exec('return document.getAnimations().every((a) => a.playState !== "running")'));
const toastsText = () => app.exec('return [...document.querySelectorAll("body > .toast")].map((t) => t.textContent).join(" | ")');

async function shots(name) {
  for (const [width, height] of SIZES) {
    await app.cmd('POST', '/window/rect', { width, height });
    await still();
    await app.screenshot(`${name}-${width}x${height}`);
  }
  await app.cmd('POST', '/window/rect', { width: SIZES[0][0], height: SIZES[0][1] });
}

// What the server's sign-in listed: a server without payments has none of this to show.
const offersPayments = async () => (await app.exec('return JSON.parse(sessionStorage.getItem("qx_features") || "[]")')).includes('payments');

test('a payment of cash and two of the firm\'s cheques against a purchase, typed by keys; what the purchase still owes', { timeout: 120_000 }, async (t) => {
  if (!(await offersPayments())) return t.skip('the server does not list payments');
  assert.equal((await host(`window.App.CreateInvoice(${JSON.stringify(PURCHASE)})`)).success, true);
  await app.click('#btn-payments');
  await app.waitFor('#live-filter');

  await press('Control+n');
  await app.waitFor(async () => (await focused()) === 'inv-pick', { what: 'focus on the purchase field' });
  await press('Enter');
  await app.waitFor(async () => (await focused()) === 'pq', { what: 'the chooser' });
  await typeText('OUT-40');
  await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#ptb button[data-id]").length')) === 1, { what: 'the purchase found' });
  await press('Enter');
  await app.waitFor(async () => (await value('p-owed')) === '150,000,000', { what: 'what the purchase owes' });
  assert.equal(await value('p-amount'), '150,000,000', 'the amount is what the purchase owes');
  assert.equal(await value('p-date'), dayText(0), 'the payment is dated today');

  await press('Tab'); // the date: today stands
  await press('Tab');
  assert.equal(await focused(), 'p-amount');
  await typeText('115500000');
  await press('Tab');
  assert.equal(await value('p-cash'), '115,500,000', 'the cash follows the amount');
  await typeText('40000000');
  await press('Tab'); // «افزودن چک»
  await press('Enter');
  for (const [i, c] of CHEQUES.entries()) {
    assert.equal(await focused(), 'inp no', `cheque ${i + 1} starts at its number`);
    for (const [field, typed] of [['no', c.no], ['am', c.amount], ['dt', c.date], ['bk', c.bank], ['sy', c.sayad]]) {
      if (field !== 'no') await press('Tab');
      await typeText(typed);
    }
    if (i < CHEQUES.length - 1) await press('Enter'); // the next cheque
  }
  assert.deepEqual(
    await app.exec('return ["sum-cash", "chk-sum", "sum-all", "sum-amount", "p-note"].map((id) => document.getElementById(id).textContent)'),
    ['۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰', ''],
  );
  await shots('money-out-payment');
  await press('Control+s');
  await app.waitFor(async () => !(await dialogOpen()), { what: 'the dialog to close after the save' }).catch(async (e) => {
    throw new Error(`${e.message}: ${await toastsText()}`);
  });

  const stored = (await host('window.App.ListPayments({})')).data.find((p) => p.invoice_no === 'OUT-40');
  assert.ok(stored, 'the payment is stored');
  assert.deepEqual(
    [stored.date, stored.total_amount, stored.cash_amount, stored.non_cash_amount, stored.invoice_remainder],
    [dayText(0), 115_500_000, 40_000_000, 75_500_000, 34_500_000],
  );
  assert.deepEqual(
    stored.checks.map((c) => [c.check_no, c.amount, c.check_date, c.bank, c.sayad_id]),
    [['PO-1', 40_000_000, CHEQUES[0].date, 'ملت', '1111222233334444'], ['PO-2', 35_500_000, CHEQUES[1].date, 'تجارت', '5555666677778888']],
  );
  await app.waitFor(async () => (await rowsOf('#tb tr')).some((r) => r[1] === 'OUT-40'), { what: 'the payment listed' });
  const listed = (await rowsOf('#tb tr')).find((r) => r[1] === 'OUT-40');
  assert.deepEqual(listed.slice(0, 6), [dayText(0), 'OUT-40', '۱۱۵,۵۰۰,۰۰۰', '۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰', '۳۴,۵۰۰,۰۰۰']);
  await shots('money-out-payments');

  // The purchase list says what it still owes.
  await app.click('#go-home');
  await app.click('.circle.c1');
  await app.waitFor(async () => (await rowsOf('#tb tr')).some((r) => r[0] === 'OUT-40' && r[4] === '۳۴,۵۰۰,۰۰۰'), { what: 'the purchase\'s remainder' });
  await shots('money-out-purchases');
  const balance = (await host('window.App.ListPurchaseBalances({})')).data.find((b) => b.invoice_no === 'OUT-40');
  assert.deepEqual([balance.payable, balance.cash, balance.cleared, balance.pending, balance.remainder], [TOTAL, 40_000_000, 0, 75_500_000, 34_500_000]);
});

test('the firm\'s cheques in a tab of their own: the bank-needs line, one cleared, and what went out', { timeout: 90_000 }, async (t) => {
  if (!(await offersPayments())) return t.skip('the server does not list payments');
  await app.click('#btn-chq');
  await app.waitFor('.tabs [data-view="issued"]');
  await app.click('.tabs [data-view="issued"]');
  await app.waitFor(async () => (await rowsOf('#tb tr')).filter((r) => r.length > 1).length === 2, { what: 'the two cheques' });
  const rows = await rowsOf('#tb tr');
  assert.ok(rows.some((r) => r.includes('PO-1') && r.includes('1111222233334444') && r.includes('صادرشده')), JSON.stringify(rows));
  // The past-due one must be met today; the other falls due after this month.
  assert.deepEqual(await texts('#bank-needs .need'), ['امروز ۴۰,۰۰۰,۰۰۰ ریال', 'تا پایان هفته ۴۰,۰۰۰,۰۰۰ ریال', 'تا پایان ماه ۴۰,۰۰۰,۰۰۰ ریال']);
  await shots('money-out-issued');

  const id = await app.exec('return [...document.querySelectorAll("#tb tr")].find((tr) => tr.textContent.includes("PO-1")).querySelector("[data-act=\\"cleared\\"]").dataset.id');
  await app.click(`#tb [data-id="${id}"][data-act="cleared"]`);
  await app.waitFor('#modals .chq-move');
  await app.click('#save');
  await app.waitFor(async () => !(await dialogOpen()), { what: 'the move saved' }).catch(async (e) => {
    throw new Error(`${e.message}: ${await toastsText()}`);
  });
  await app.waitFor(async () => (await texts('#bank-needs .need'))[0] === 'امروز ۰ ریال', { what: 'nothing more needed today' });
  const cleared = (await rowsOf('#tb tr')).find((r) => r.includes('PO-1'));
  assert.ok(cleared.includes('پاس‌شده'), JSON.stringify(cleared));
  await shots('money-out-cleared');
  const balance = (await host('window.App.ListPurchaseBalances({})')).data.find((b) => b.invoice_no === 'OUT-40');
  assert.deepEqual([balance.cleared, balance.pending, balance.remainder], [40_000_000, 35_500_000, 34_500_000]);

  // The report: 40,000,000 in cash and the cheque cleared went out.
  await app.click('#go-home');
  await app.click('.circle.c4');
  const band = () => app.exec('return Object.fromEntries([...document.querySelectorAll("#rep-sum .tile")].map((t) => [t.querySelector(".k").textContent, t.querySelector(".v").textContent]))');
  await app.waitFor(async () => (await band())['پرداخت‌شده'] === '۸۰,۰۰۰,۰۰۰ ریال', { what: 'what went out in the band' });
  await shots('money-out-report');
});
