// Sign-in through the real window: the first list asks for it, a wrong password shows the
// server's message, the right one loads the list. A second desk (appcall) reaching the same
// server by another address signs in and sees the record the window made.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { buildDir, startApp, TEST_PASSWORD, TEST_USER } from './lib/harness.mjs';

const ENTER = '\uE007';
let app;

before(async () => {
  // Listening on every address lets the second desk come in as 127.0.0.2; the window uses 127.0.0.1.
  app = await startApp({ signIn: false, host: '0.0.0.0' });
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
});

const dialogShown = () => app.exec('return document.querySelectorAll(".signin-overlay").length;');
const value = (id) => app.exec('return document.getElementById(arguments[0])?.value;', id);
const cells = () =>
  app.exec('return [...document.querySelectorAll("#tb tr")].map((tr) => [...tr.cells].map((td) => td.textContent));');

test('the first list asks for a sign-in, refuses a wrong password and loads with the right one', async () => {
  await app.click('.circle.c1');
  await app.waitFor('#signin-user');
  assert.equal(await dialogShown(), 1);
  await app.screenshot('signin');

  await app.type('#signin-user', TEST_USER);
  await app.type('#signin-pass', 'not the password');
  await app.click('#signin-go');
  const message = await app.waitFor(async () => {
    const m = await app.exec('const m = document.getElementById("signin-msg"); return m && !m.classList.contains("hidden") ? m.textContent : "";');
    return m || null;
  });
  assert.equal(message, 'نام کاربری یا رمز عبور نادرست است.');
  assert.equal(await value('signin-pass'), '');
  assert.equal(await dialogShown(), 1);

  await app.type('#signin-pass', TEST_PASSWORD + ENTER);
  await app.waitFor(async () => (await dialogShown()) === 0, { what: 'the dialog to go' });
  // The refused load was sent again: the list is drawn, with its empty-list row.
  await app.waitFor(async () => (await cells()).length === 1, { what: 'the list' });

  await app.click('#btn-new');
  await app.type('#i-no', 'DESK-1');
  await app.type('#lines-body tr:nth-child(1) .p', 'کالا');
  await app.type('#lines-body tr:nth-child(1) .pr', '7000');
  await app.click('#save');
  await app.waitFor(async () => (await cells()).some((r) => r[0] === 'DESK-1'), { what: 'the new invoice' });
  assert.equal(await dialogShown(), 0);
});

test('a second desk at another address signs in and sees the record the window made', async () => {
  const url = `https://127.0.0.2:${app.server.port}/accounting/api.php`;
  const { stdout } = await promisify(execFile)(path.join(buildDir, 'tools', 'appcall'), [
    '--server', url, '--ca', path.join(buildDir, 'test-ca', 'cert.pem'),
    'ListInvoices', '[{}]',
    'Login', JSON.stringify([TEST_USER, TEST_PASSWORD]),
    'ListInvoices', '[{}]',
  ]);
  const [refused, login, list] = stdout.trim().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(refused, { login_required: true, message: 'برای ادامه وارد شوید.', success: false });
  assert.equal(login.success, true);
  assert.deepEqual(list.data.map((r) => r.invoice_no), ['DESK-1']);
  // The window's own token never reached the server's log, nor did the passwords.
  assert.doesNotMatch(app.server.log(), new RegExp(`${TEST_PASSWORD}|not the password`));
});
