// Large results through the real window's bridge: a list too long for the script message is
// fetched from the page's origin (each name once, see result_handoff_test.cpp) and reads as the
// same value, also for two calls at once; small results still come in the reply itself.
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

async function page(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  return r.value;
}

test('a large list arrives whole through a one-time fetch, a small one in the reply', async () => {
  const small = await page('window.App.ListInvoices({}).then((r) => r.data.length)');
  assert.equal(small, 0);

  // About 300 bytes of result each: 400 invoices are well past what the reply carries.
  await page(`(async () => {
    for (let i = 0; i < 400; i++) {
      const r = await window.App.CreateInvoice({
        invoice_no: 'B-' + i, order_no: '', date: '1404/01/0' + (1 + (i % 9)),
        description: 'شرح <' + i + '> & "نقل"\\u2028',
        lines: [{ product_name: 'کالا ' + i, quantity: 1.5, unit_price: 1000, line_total: 1500 }],
        total_amount: 1500, total_qty: 1.5,
      });
      if (!r.success) throw new Error(r.message);
    }
  })()`);
  const [first, second] = await page(
    `Promise.all([window.App.ListInvoices({}), window.App.ListInvoices({})]).then((rs) => rs.map((r) => JSON.stringify(r)))`,
  );
  assert.equal(first, second);
  const list = JSON.parse(first);
  assert.equal(list.success, true);
  assert.equal(list.data.length, 400);
  assert.ok(first.length > 64 * 1024);
  assert.deepEqual(
    list.data.map((r) => r.invoice_no).sort(),
    Array.from({ length: 400 }, (_, i) => 'B-' + i).sort(),
  );
  assert.equal(list.data.find((r) => r.invoice_no === 'B-7').description, 'شرح <7> & "نقل"\u2028');

});
