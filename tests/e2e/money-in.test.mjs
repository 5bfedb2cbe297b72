// Money in as it comes, in the real window against the reference server: a customer pays a
// sales invoice of 115,500,000 with 40,000,000 in cash and two post-dated cheques of 40,000,000
// and 35,500,000, typed by keys as a bookkeeper would, in under 30 seconds; the invoice then owes
// nothing, with the cheques pending; and one more receipt past what it owes is refused, by the
// page before sending and by the server. Screenshots at 1360×860 and 1100×700.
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
const TOTAL = 115_500_000;
const SALE = {
  invoice_no: 'IN-40',
  date: dayText(-2),
  description: 'فروش با پرداخت نقد و چک | شماره: IN-40',
  lines: [{ product_name: 'کاغذ تحریر', quantity: 1, unit_price: TOTAL, line_total: TOTAL }],
  total_amount: TOTAL,
};
const CHEQUES = [
  { no: 'SY-1', amount: '40000000', date: dayText(30), bank: 'ملت', sayad: '۱۲۳۴۵۶۷۸۹۰۱۲۳۴۵۶', drawer: 'پخش البرز' },
  { no: 'SY-2', amount: '35500000', date: dayText(60), bank: 'تجارت', sayad: '6543210987654321', drawer: '' },
];
const OVER = 'مبلغ دریافتی از ماندهٔ فاکتور بیشتر است؛ ماندهٔ فاکتور ۰ ریال است.';


let server;
let home;
let app;

before(async () => {
  server = await startServer();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-money-'));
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
const text = (css) => app.exec('return document.querySelector(arguments[0])?.textContent.replace(/[\\u2068\\u2069]/g, "");', css);
const dialogOpen = () => app.exec('return !!document.querySelector("#modals .overlay");');
const rowsOf = (css) => app.exec('return [...document.querySelectorAll(arguments[0])].map((tr) => [...tr.cells].map((td) => td.textContent));', css);
const still = () => app.waitFor(() => app.exec('return document.getAnimations().every((a) => a.playState !== "running")'));

async function shots(name) {
  for (const [width, height] of SIZES) {
    await app.cmd('POST', '/window/rect', { width, height });
    await still();
    await app.screenshot(`${name}-${width}x${height}`);
  }
  await app.cmd('POST', '/window/rect', { width: SIZES[0][0], height: SIZES[0][1] });
}

// The new receipt dialog on the sale, chosen by its number in the chooser, once the page knows
// what the invoice still owes.
async function openOnSale(owed) {
  await press('Control+n');
  await app.waitFor(async () => (await focused()) === 'inv-pick', { what: 'focus on the invoice field' });
  await press('Enter');
  await app.waitFor(async () => (await focused()) === 'pq', { what: 'the chooser' });
  await typeText('IN-40');
  await app.waitFor(async () => (await app.exec('return document.querySelectorAll("#ptb button[data-id]").length')) === 1, { what: 'the sale found' });
  await press('Enter');
  await app.waitFor(async () => (await value('r-owed')) === owed, { what: `the remainder ${owed}` });
}

// What the server's sign-in listed: a server without payments has none of this to show.
const offersPayments = async () => (await app.exec('return JSON.parse(sessionStorage.getItem("qx_features") || "[]")')).includes('payments');

test('a receipt of cash and two post-dated cheques typed by keys in under 30 seconds; the invoice then owes nothing', { timeout: 120_000 }, async (t) => {
  if (!(await offersPayments())) return t.skip('the server does not list payments');
  assert.equal((await host(`window.App.CreateSale(${JSON.stringify(SALE)})`)).success, true);
  await app.click('.circle.c2');
  await app.waitFor('#live-filter');

  const started = Date.now();
  await openOnSale('115,500,000');
  assert.equal(await value('r-amount'), '115,500,000', 'the amount is what the invoice owes');
  assert.equal(await value('r-day'), dayText(0), 'the receipt is dated today');
  await press('Tab'); // the receipt's date: today stands
  await press('Tab'); // the amount: what is owed stands
  await press('Tab');
  assert.equal(await focused(), 'r-cash');
  await typeText('40000000');
  await press('Tab'); // «افزودن چک»
  await press('Tab');
  for (const [i, c] of CHEQUES.entries()) {
    assert.equal(await focused(), 'inp no', `cheque ${i + 1} starts at its number`);
    for (const [field, typed] of [['no', c.no], ['am', c.amount], ['dt', c.date], ['bk', c.bank], ['sy', c.sayad], ['dr', c.drawer]]) {
      if (field !== 'no') await press('Tab');
      if (typed) await typeText(typed);
    }
    if (i < CHEQUES.length - 1) await press('Enter'); // the next cheque
  }
  const typedIn = Date.now() - started;
  assert.deepEqual(
    await app.exec('return ["cash-sum", "chk-sum", "got-sum", "gap", "sh1", "sh2"].map((id) => document.getElementById(id).textContent)'),
    ['۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰', '۱۱۵,۵۰۰,۰۰۰', '۰', '۵۷,۷۵۰,۰۰۰', '۵۷,۷۵۰,۰۰۰'],
  );
  await shots('money-in-receipt');
  const saving = Date.now();
  await press('Control+s');
  await app.waitFor(async () => !(await dialogOpen()), { what: 'the dialog to close after the save' }).catch(async (e) => {
    throw new Error(`${e.message}: ${await app.exec('return [...document.querySelectorAll("body > .toast")].map((t) => t.textContent).join(" | ")')}`);
  });
  const took = typedIn + (Date.now() - saving);
  console.log(`receipt typed and saved in ${(took / 1000).toFixed(1)} s`);
  assert.ok(took < 30_000, `${took} ms`);

  const stored = (await host('window.App.ListReceipts({})')).data.find((r) => r.invoice_no === 'IN-40');
  assert.ok(stored, 'the receipt is stored');
  assert.deepEqual(
    [stored.date, stored.total_amount, stored.cash_amount, stored.non_cash_amount, stored.sale_remainder],
    [dayText(0), TOTAL, 40_000_000, 75_500_000, 0],
  );
  assert.deepEqual(
    stored.checks.map((c) => [c.check_no, c.amount, c.check_date, c.bank, c.sayad_id, c.drawer ?? '']),
    [['SY-1', 40_000_000, dayText(30), 'ملت', '1234567890123456', 'پخش البرز'], ['SY-2', 35_500_000, dayText(60), 'تجارت', '6543210987654321', '']],
  );

  // The receipt list names the invoice and what it owes now.
  await app.waitFor(async () => (await rowsOf('#tb tr')).some((r) => r[1] === 'IN-40'), { what: 'the receipt listed' });
  const listed = (await rowsOf('#tb tr')).find((r) => r[1] === 'IN-40');
  assert.deepEqual(listed.slice(1, 6), ['IN-40', '۰', '۱۱۵,۵۰۰,۰۰۰', '۴۰,۰۰۰,۰۰۰', '۷۵,۵۰۰,۰۰۰']);
  await shots('money-in-receipts');

  // Its balance: the cash in, the cheques pending, nothing owed.
  await app.click('#btn-chq');
  await app.waitFor(async () => (await rowsOf('#tb tr')).length === 2, { what: 'the two cheques' });
  const cheques = await rowsOf('#tb tr');
  assert.ok(cheques.some((r) => r.includes('1234567890123456') && r.includes('پخش البرز')), JSON.stringify(cheques));
  await shots('money-in-cheques');
  await app.click('.tabs [data-view="balances"]');
  let balance;
  await app.waitFor(async () => {
    balance = (await rowsOf('#tb tr')).find((r) => r[1] === 'IN-40');
    return balance;
  }, { what: 'the sale\'s balance' });
  // total, cash, cleared, pending, bounced, remainder
  assert.deepEqual(balance.slice(3), ['۱۱۵,۵۰۰,۰۰۰', '۴۰,۰۰۰,۰۰۰', '۰', '۷۵,۵۰۰,۰۰۰', '۰', '۰']);
  await shots('money-in-balance');
});

test('one more receipt past what the invoice owes is refused, by the page and by the server', { timeout: 60_000 }, async (t) => {
  if (!(await offersPayments())) return t.skip('the server does not list payments');
  await app.click('#go-home');
  await app.click('.circle.c2');
  await app.waitFor('#live-filter');
  await openOnSale('0');
  await press('Tab');
  await press('Tab');
  await typeText('1000000');
  await press('Tab');
  await typeText('1000000');
  assert.equal(await text('#r-over'), OVER);
  await press('Control+s');
  const lastToast = () => app.exec('return [...document.querySelectorAll("body > .toast")].at(-1)?.textContent');
  await app.waitFor(async () => (await lastToast()) === OVER, { what: 'the refusal said' });
  assert.equal(await dialogOpen(), true, 'the dialog stays with what was typed');
  await shots('money-in-over');

  // Whatever a desk sends, the server refuses it with the same words.
  const sale = (await host('window.App.ListSaleBalances({})')).data.find((b) => b.invoice_no === 'IN-40');
  const refused = await host(`window.App.CreateReceipt(${JSON.stringify({
    sale_id: sale.sale_id, invoice_no: 'IN-40', date: dayText(0), description: '', cash_amount: 1_000_000, non_cash_amount: 0, total_amount: 1_000_000, is_non_cash: false, checks: [],
  })})`);
  assert.deepEqual([refused.success, refused.message], [false, OVER]);
  assert.equal((await host('window.App.ListReceipts({})')).data.filter((r) => r.invoice_no === 'IN-40').length, 1);
});
