// Who did what, in the real window: the window's user and a second partner (appcall, signed in
// as another user) each change one invoice, and the window's history of it names both and says
// what each changed; a receipt deleted in the window comes back from the list of deleted ones.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startApp, addUser, otherDesk, TEST_USER } from './lib/harness.mjs';

const PARTNER = 'darmik';
const PARTNER_PASSWORD = 'partner pass 1357';

let app;

before(async () => {
  app = await startApp({ signIn: 'page' });
  await addUser(app.server.data, PARTNER, PARTNER_PASSWORD);
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
});

// The partner's desk, signed in as its own user.
const partner = (...calls) => otherDesk(app, [PARTNER, PARTNER_PASSWORD], ...calls);

async function host(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  return r.value;
}

// Texts of the elements, without the marks that isolate names from the digits beside them.
const texts = (css) =>
  app.exec('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/[\\u2068\\u2069]/g, ""));', css);
const rowWith = (text) =>
  app.waitFor(async () => (await texts('#tb tr')).some((t) => t.includes(text)), { what: `a row with ${text}` });

async function enter(circle) {
  await app.click('#go-home');
  await app.click(`.circle.${circle}`);
  await app.waitFor('#tb [data-act]');
}

const invoice = {
  invoice_no: 'HIS-1',
  order_no: '',
  date: '1404/04/01',
  description: '',
  lines: [{ product_name: 'پیچ', quantity: 2, unit_price: 1000, line_total: 2000 }],
  total_amount: 2000,
  total_qty: 2,
};

test('the history of an invoice names both partners and what each changed', async () => {
  const created = await host(`window.App.CreateInvoice(${JSON.stringify(invoice)})`);
  const id = created.data.id;
  const [changed] = await partner(['UpdateRecord', ['invoice', { ...invoice, id, description: 'تحویل فوری' }]]);
  assert.equal(changed.success, true, JSON.stringify(changed));

  // The window's user changes the order number through the dialog.
  await enter('c1');
  await rowWith('HIS-1');
  await app.click(`#tb [data-act="edit"][data-id="${id}"]`);
  await app.waitFor(async () => (await texts('#trail span')).length === 2, { what: 'the trail' });
  assert.deepEqual((await texts('#trail span')).map((t) => t.split('،')[0]), [`ثبت: ${TEST_USER}`, `آخرین تغییر: ${PARTNER}`]);
  await app.type('#i-order', 'O-77');
  await app.click('#save');
  await app.waitFor(async () => !(await app.exec('return !!document.querySelector("#modals .overlay");')), { what: 'the save' });

  await rowWith('O-77');
  await app.click(`#tb [data-act="edit"][data-id="${id}"]`);
  await app.waitFor(async () => (await texts('#trail span'))[1]?.startsWith(`آخرین تغییر: ${TEST_USER}`), { what: 'the new trail' });
  await app.click('#history-open');
  await app.waitFor(async () => (await texts('#history .h-entry')).length === 3, { what: 'three entries' });
  const heads = await texts('#history .h-head');
  assert.ok(heads[0].startsWith(`ویرایش${TEST_USER}`), heads[0]);
  assert.ok(heads[1].startsWith(`ویرایش${PARTNER}`), heads[1]);
  assert.ok(heads[2].startsWith(`ثبت${TEST_USER}`), heads[2]);
  const changes = await texts('#history .h-changes');
  assert.match(changes[0], /شماره سفارش: — ← «O-77»/);
  assert.match(changes[1], /توضیحات: — ← «تحویل فوری»/);
  await app.screenshot('history-invoice');
  await app.click('#history-close');
  await app.click('#c');
});

test('a receipt deleted in the window comes back from the list of deleted ones', async () => {
  const sale = await host(`window.App.CreateSale(${JSON.stringify({ ...invoice, invoice_no: 'HIS-S', description: 'فروش' })})`);
  const receipt = {
    date: '1404/04/02', total_amount: 2000, cash_amount: 0, non_cash_amount: 2000, is_non_cash: true,
    checks: [{ check_no: 'CHK-9', amount: 2000, check_date: '1404/05/01' }], description: '', sale_id: sale.data.id, invoice_no: 'HIS-S',
  };
  const created = await host(`window.App.CreateReceipt(${JSON.stringify(receipt)})`);
  const id = created.data.id;
  await enter('c2');
  await app.click(`#tb [data-act="del"][data-id="${id}"]`);
  await app.click('#yes');
  await app.waitFor(async () => !(await app.exec('return !!document.querySelector(arguments[0]);', `#tb [data-id="${id}"]`)), { what: 'the row to go' });

  await app.click('#deleted-open');
  await app.waitFor('#deleted-rows [data-restore]');
  const [row] = await app.exec('return [...document.querySelectorAll("#deleted-rows tr")].map((tr) => [...tr.cells].map((c) => c.textContent));');
  assert.equal(row[0], '1404/04/02');
  assert.equal(row.at(-3), TEST_USER); // who deleted it, before the time and the button
  await app.screenshot('history-deleted-receipts');
  // By the keys, as a list: its box, Down marks the row, Enter brings it back.
  await app.exec('document.querySelector("#modals .tbl-wrap").focus();');
  const keys = (...values) => app.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: values.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }] });
  await keys('\uE015'); // Down
  assert.equal(await app.exec('return document.querySelector("#deleted-rows tr.sel td")?.textContent'), '1404/04/02');
  await keys('\uE007'); // Enter
  await app.waitFor(`#tb [data-act="edit"][data-id="${id}"]`, { what: 'the receipt back in its list' });
  const back = await host(`window.App.GetRecord('receipt', ${id})`);
  assert.equal(back.success, true);
  assert.deepEqual(back.data.checks.map((c) => [c.id, c.check_no]), created.data.checks.map((c) => [c.id, c.check_no]));
  const history = await host(`window.App.GetHistory('receipt', ${id})`);
  assert.deepEqual(history.data.map((e) => e.action), ['restore', 'delete', 'create']);
});
