// The record pages through the real window against the reference server: a purchase invoice
// made, listed, filtered, edited unchanged and deleted; a sales invoice with a cash and a
// cheque receipt against it; markup in a description shown as text.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp } from './lib/harness.mjs';

let app;

before(async () => {
  app = await startApp();
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
});

const modalOpen = () => app.exec('return !!document.querySelector("#modals .overlay");');
const toastTexts = () => app.exec('return [...document.querySelectorAll(".toast")].map((t) => t.textContent);');
const value = (id) => app.exec('return document.getElementById(arguments[0])?.value;', id);
const textOf = (id) => app.exec('return document.getElementById(arguments[0])?.textContent;', id);
const cells = () =>
  app.exec('return [...document.querySelectorAll("#tb tr")].map((tr) => [...tr.cells].map((td) => td.textContent));');

async function enter(circle) {
  await app.click('#go-home');
  await app.click(`.circle.${circle}`);
  await app.waitFor('#tb');
}

async function waitForCells(what, check) {
  return app.waitFor(
    async () => {
      const rows = await cells();
      return check(rows) ? rows : null;
    },
    { what },
  );
}

async function saveDialog() {
  await app.click('#save');
  await app.waitFor(async () => !(await modalOpen()), { what: 'the dialog to close' });
}

// Product row i (1-based) of the invoice dialog.
async function fillLine(i, name, qty, price) {
  if (i > 1) await app.click('#add-row');
  const row = `#lines-body tr:nth-child(${i})`;
  await app.type(`${row} .p`, name);
  await app.clear(`${row} .q`);
  await app.type(`${row} .q`, qty);
  await app.type(`${row} .pr`, price);
}

// A host call made from the page, for reading back what the server stored.
async function host(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  return r.value;
}

test('a purchase invoice is listed, filtered, edited unchanged and deleted', async () => {
  await enter('c1');
  await app.click('#btn-new');
  await app.waitFor('#i-no');
  const today = await value('i-date');
  assert.match(today, /^\d{4}\/\d{2}\/\d{2}$/);
  await app.type('#i-no', 'E2E-1');
  await app.type('#i-order', 'SO-9');
  await fillLine(1, 'پیچ', '1.5', '1000');
  await fillLine(2, 'مهره', '2', '2500');
  assert.equal(await textOf('i-sum'), '۶,۵۰۰');
  assert.equal(await textOf('i-qty'), '۴');
  await saveDialog();
  assert.ok((await toastTexts()).includes('ثبت شد'));

  const rows = await waitForCells('the new invoice', (r) => r.length === 1 && r[0][0] === 'E2E-1');
  assert.deepEqual(rows[0].slice(0, 4), ['E2E-1', today, 'SO-9', '۶,۵۰۰']);
  assert.equal(await textOf('cnt'), '۱ مورد');

  // The live filter: small letters find it, another number does not.
  await app.type('#live-filter', 'e2e-1');
  await waitForCells('the filtered row', (r) => r.length === 1 && r[0][0] === 'E2E-1');
  await app.type('#live-filter', 'zz');
  await waitForCells('no row', (r) => r.length === 1 && r[0][0] === 'موردی نیست');
  assert.equal(await textOf('cnt'), '۰ مورد');
  await app.clear('#live-filter');
  await app.exec('document.getElementById("live-filter").dispatchEvent(new Event("input"));');
  await waitForCells('the row again', (r) => r.length === 1 && r[0][0] === 'E2E-1');

  // Opened and saved unchanged, the invoice keeps its quantities and its total.
  const before = await host('window.App.ListInvoices({}).then((r) => r.data[0])');
  await app.click('#tb [data-act="edit"]');
  await app.waitFor(async () => (await value('i-no')) === 'E2E-1', { what: 'the edit dialog' });
  assert.deepEqual(
    await app.exec('return [...document.querySelectorAll("#lines-body .q")].map((q) => q.value);'),
    ['1.5', '2'],
  );
  await saveDialog();
  assert.ok((await toastTexts()).includes('ذخیره شد'));
  const stored = await host(`window.App.GetRecord('invoice', ${before.id}).then((r) => r.data)`);
  assert.equal(stored.total_amount, 6500);
  assert.equal(stored.total_qty, 3.5);
  assert.deepEqual(
    stored.lines.map((l) => [l.product_name, l.quantity, l.unit_price, l.line_total]),
    [['پیچ', 1.5, 1000, 1500], ['مهره', 2, 2500, 5000]],
  );

  await app.click('#tb [data-act="del"]');
  await app.click('#yes');
  await app.waitFor(async () => (await toastTexts()).includes('حذف شد'), { what: 'the delete toast' });
  await waitForCells('the empty list', (r) => r.length === 1 && r[0][0] === 'موردی نیست');
});

// Each receipt takes the whole of its own sales invoice: our server refuses a receipt past what
// an invoice still owes.
test('sales invoices take a cash and a cheque receipt, each with its shares', async () => {
  for (const no of ['S-77', 'S-78']) {
    await enter('c3');
    await app.click('#btn-new');
    await app.waitFor('#i-no');
    await app.type('#i-no', no);
    await fillLine(1, 'کالا', '1', '1000001');
    await saveDialog();
    await waitForCells('the sales invoice', (r) => r.some((row) => row[2] === `شماره: ${no}`));
  }
  assert.equal((await cells())[0][1], '۱,۰۰۰,۰۰۱');

  const receipt = async (no, pay) => {
    await enter('c2');
    await app.click('#btn-new');
    await app.click('#inv-pick');
    const { sales } = await host('window.App.GetReport({}).then((r) => r.data)');
    await app.click(`#ptb button[data-id="${sales.find((s) => s.invoice_no === no).id}"]`);
    await app.waitFor(async () => (await value('r-no')) === no, { what: 'the chosen invoice' });
    await app.waitFor(async () => (await textOf('sh2')) === '۵۰۰,۰۰۱', { what: 'the shares' });
    assert.equal(await textOf('sh1'), '۵۰۰,۰۰۰');
    await pay();
    await saveDialog();
    assert.ok((await toastTexts()).includes('دریافتی ثبت شد'));
  };

  await receipt('S-77', () => app.click('#c-cash'));
  await waitForCells('the cash receipt', (r) => r.length === 1 && r[0][1] === '۱,۰۰۰,۰۰۱');
  assert.deepEqual((await cells())[0].slice(1, 6), ['۱,۰۰۰,۰۰۱', '۱,۰۰۰,۰۰۱', '۰', '۵۰۰,۰۰۰', '۵۰۰,۰۰۱']);

  await receipt('S-78', async () => {
    await app.click('#c-non');
    await app.type('#chks tr:nth-child(1) .no', 'CH-1');
    await app.type('#chks tr:nth-child(1) .am', '600000');
    await app.click('#add-chk');
    await app.type('#chks tr:nth-child(2) .no', 'CH-2');
    await app.type('#chks tr:nth-child(2) .am', '400001');
    assert.equal(await textOf('chk-sum'), '۱,۰۰۰,۰۰۱');
  });
  const rows = await waitForCells('both receipts', (r) => r.length === 2);
  const cheque = rows.find((r) => r[2] === '۰');
  assert.deepEqual(cheque.slice(1, 6), ['۱,۰۰۰,۰۰۱', '۰', '۱,۰۰۰,۰۰۱', '۵۰۰,۰۰۰', '۵۰۰,۰۰۱']);

  const stored = await host(
    `window.App.ListReceipts({}).then((r) => r.data.find((x) => x.is_non_cash)).then((x) => window.App.GetRecord('receipt', x.id)).then((r) => r.data)`,
  );
  assert.deepEqual(
    stored.checks.map((c) => [c.check_no, c.amount]),
    [['CH-1', 600000], ['CH-2', 400001]],
  );
  assert.equal(stored.invoice_no, 'S-78');
});

test('markup in a description is shown as text', async () => {
  const markup = '<img src=x onerror="document.title=1"><b>پررنگ</b>';
  await enter('c3');
  await app.click('#btn-new');
  await app.waitFor('#i-no');
  await app.type('#i-no', 'M-1');
  await app.type('#i-desc', markup);
  await fillLine(1, '<i>x</i>', '1', '10');
  await saveDialog();
  await waitForCells('the new sales invoice', (r) => r.some((row) => row[2] === `${markup} | شماره: M-1`));
  assert.equal(await app.exec('return document.querySelectorAll("#tb img, #tb b, #tb i").length;'), 0);

  // The edit dialog puts it back into its fields as text as well.
  await app.click('#tb tr:first-child [data-act="edit"]');
  await app.waitFor(async () => (await value('i-no')) === 'M-1', { what: 'the edit dialog' });
  assert.equal(await value('i-desc'), `${markup} | شماره: M-1`);
  assert.equal(await app.exec('return document.querySelector("#lines-body .p").value;'), '<i>x</i>');
  assert.equal(await app.exec('return document.querySelectorAll("#modals img, #lines-body b, #lines-body i").length;'), 0);
  await app.click('#c');
});
