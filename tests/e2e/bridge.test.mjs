// Large results through the real window's bridge. With the program's web process extension
// beside it (the build folder's web-extensions/), a list too long for the script message is
// handed to the page's process in one piece; a copy of the program without it fetches the list
// from the page's origin in parts (each once, see result_handoff_test.cpp). Either way it reads
// as the same value, also for two calls at once; small results still come in the reply itself.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { childrenOf, programPath, startApp } from './lib/harness.mjs';

async function listsWhole(app) {
  const page = async (expr) => {
    const r = await app.settle(expr);
    assert.ok(r.ok, r.error);
    return r.value;
  };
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
}

// Whether the page's web process under `app` has the program's extension loaded.
function extensionLoaded(app) {
  const program = childrenOf(app.driver.pid).find((p) => p.cmd.includes('tarnel-accounting'));
  assert.ok(program, 'the program was not found under the driver');
  const web = childrenOf(program.pid).filter((p) => p.cmd.includes('WebKitWebProcess'));
  assert.ok(web.length > 0, 'no web process under the program');
  return web.some((p) => fs.readFileSync(`/proc/${p.pid}/maps`, 'utf8').includes('/web-extensions/libtarnel-page.so'));
}

test('a large list is handed to the page in one piece by the extension', async () => {
  const app = await startApp();
  try {
    await app.waitFor('.home', { timeout: 15_000 });
    assert.equal(extensionLoaded(app), true);
    await listsWhole(app);
    assert.doesNotMatch(app.driver.output, /goes to the page by the fetch/);
  } finally {
    await app.close();
  }
});

test('without the extension beside the program, a large list is fetched in parts', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-alone-'));
  const binary = path.join(dir, 'tarnel-accounting');
  fs.copyFileSync(programPath(), binary);
  fs.chmodSync(binary, 0o755);
  const app = await startApp({ binary });
  try {
    await app.waitFor('.home', { timeout: 15_000 });
    assert.equal(extensionLoaded(app), false);
    await listsWhole(app);
  } finally {
    await app.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
