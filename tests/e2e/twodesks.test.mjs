// Two desks on one ledger: the window holds an invoice open while a second desk (appcall)
// changes it, or deletes it; the window's save or delete is refused, nothing is overwritten,
// and the window offers the record as the second desk left it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, otherDesk, TEST_USER, TEST_PASSWORD } from './lib/harness.mjs';

let app;

before(async () => {
  app = await startApp();
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
});

// The second desk, signed in as the same user as the window.
const secondDesk = (...calls) => otherDesk(app, [TEST_USER, TEST_PASSWORD], ...calls);

async function host(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  return r.value;
}

const value = (id) => app.exec('return document.getElementById(arguments[0])?.value;', id);
const modalText = () => app.exec('return document.querySelector("#modals")?.textContent ?? "";');

const invoice = (no, price) => ({
  invoice_no: no,
  order_no: '',
  date: '1404/03/03',
  description: '',
  lines: [{ product_name: 'کالا', quantity: 1, unit_price: price, line_total: price }],
  total_amount: price,
  total_qty: 1,
});

async function openInvoicesWith(no) {
  await app.click('#go-home');
  await app.click('.circle.c1');
  await app.waitFor(async () => (await app.exec('return [...document.querySelectorAll("#tb tr")].some((tr) => tr.cells[0]?.textContent === arguments[0]);', no)), { what: no });
}

test('a save from a copy the other desk changed is refused and shows their change', async () => {
  const created = await host(`window.App.CreateInvoice(${JSON.stringify(invoice('TWO-1', 1000))})`);
  await openInvoicesWith('TWO-1');
  await app.click('#tb [data-act="edit"]');
  await app.waitFor(async () => (await value('i-no')) === 'TWO-1', { what: 'the edit dialog' });

  const [changed] = await secondDesk(['UpdateRecord', ['invoice', { ...invoice('TWO-1', 5000), id: created.data.id, description: 'desk B' }]]);
  assert.equal(changed.success, true);

  await app.clear('#i-desc');
  await app.type('#i-desc', 'desk A');
  await app.click('#save');
  await app.waitFor('#conflict', { what: 'the conflict notice' });
  assert.match(await modalText(), /میز دیگری/);
  assert.equal(await value('i-desc'), 'desk A');
  await app.screenshot('twodesks-conflict');

  await app.click('#conflict-open');
  await app.waitFor(async () => (await value('i-desc')) === 'desk B', { what: 'the record as desk B left it' });
  const stored = await host(`window.App.GetRecord('invoice', ${created.data.id}).then((r) => r.data)`);
  assert.equal(stored.description, 'desk B');
  assert.equal(stored.total_amount, 5000);
  assert.equal(stored.version, 2);
  await app.click('#c');
});

test('a delete from a stale row is refused; one of a record already gone only refreshes', async () => {
  const created = await host(`window.App.CreateInvoice(${JSON.stringify(invoice('TWO-2', 2000))})`);
  await openInvoicesWith('TWO-2');
  await secondDesk(['UpdateRecord', ['invoice', { ...invoice('TWO-2', 2500), id: created.data.id }]]);
  const row = `#tb [data-act="del"][data-id="${created.data.id}"]`;
  await app.click(row);
  await app.click('#yes');
  await app.waitFor('#conflict-open', { what: 'the refused delete' });
  assert.match(await modalText(), /حذف انجام نشد/);
  assert.equal((await host(`window.App.GetRecord('invoice', ${created.data.id})`)).success, true);
  await app.click('#no');

  // The list now holds version 2; the other desk deletes it before the window does.
  await app.waitFor(async () => (await host('window.App.ListInvoices({})')).data.some((r) => r.id === created.data.id && r.version === 2));
  await app.click('#go-home');
  await openInvoicesWith('TWO-2');
  const [deleted] = await secondDesk(['DeleteRecord', ['invoice', created.data.id]]);
  assert.equal(deleted.success, true);
  await app.click(row);
  await app.click('#yes');
  await app.waitFor(async () => !(await app.exec('return !!document.querySelector("#modals .overlay");')), { what: 'the dialog to close' });
  await app.waitFor(async () => !(await app.exec('return !!document.querySelector(arguments[0]);', row)), { what: 'the row to go' });
});
