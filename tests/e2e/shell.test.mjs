// The window and its bridge, driven through WebKitWebDriver: the embedded page, calls to the
// host, the page origin's answers and the limits on navigation.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { pngPixel, sleep, startApp } from './lib/harness.mjs';

const APP_INFO = { name: 'سامانه حسابداری زلماوی - دارمیک', version: '1.0.0', company: 'زلماوی-دارمیک' };

// One window for the whole file: starting one costs seconds.
let app;
before(async () => {
  app = await startApp();
  await app.waitFor('.home', { timeout: 30_000 });
});
after(() => app?.close());

const INVOICE = (invoiceNo) => ({
  invoice_no: invoiceNo,
  order_no: '7',
  date: '1404/01/05',
  description: 'test',
  total_amount: 2000,
  total_qty: 2,
  lines: [{ product_name: 'pen', quantity: 2, unit_price: 1000, line_total: 2000 }],
});

const serverActions = (action) => app.server.log().split('\n').filter((l) => l.includes(action)).length;

describe('the embedded page', () => {
  it('is served on the app origin with its script, style sheet and fonts', async () => {
    assert.equal(await app.url(), 'app://tarnel/');
    const state = await app.execAsync(`
      const done = arguments[0];
      document.fonts.ready.then(() => done({
        origin: location.origin,
        scripts: [...document.scripts].map((s) => new URL(s.src).pathname),
        rules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
        fonts: [...document.fonts].filter((f) => f.status === 'loaded').length,
        background: getComputedStyle(document.body).backgroundColor,
      }));`);
    assert.equal(state.origin, 'app://tarnel');
    assert.match(state.scripts[0], /^\/assets\/index-[\w-]+\.js$/);
    assert.ok(state.rules > 10, `style sheet rules: ${state.rules}`);
    assert.ok(state.fonts >= 1, 'the page font loaded from the embedded files');
    assert.ok(await app.find('.home .circle.c1'));
    await app.screenshotScreen('home'); // <build>/e2e-shots/home.png, to look at
  });

  it('keeps local storage in a folder named after the program under the data folder', async () => {
    assert.equal(await app.exec(`localStorage.setItem('e2e_probe', 'kept'); return localStorage.getItem('e2e_probe')`), 'kept');
    const file = path.join(app.home, 'data', 'tarnel-accounting', 'localstorage', 'app_tarnel_0.localstorage');
    await app.waitFor(() => fs.existsSync(file), { what: file });
  });

  it('keeps inline scripts out (content security policy)', async () => {
    const ran = await app.exec(`
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      s.remove();
      return window.__inlineRan === true;`);
    assert.equal(ran, false);
  });

  it('answers 404 for any path that is not an embedded file', async () => {
    const logo = await app.exec(`return document.querySelector('.logo img').getAttribute('src')`);
    const probe = (path) =>
      app.execAsync(
        `const [path, done] = arguments;
         const img = new Image();
         img.onload = () => done('served');
         img.onerror = () => done('refused');
         img.src = path;`,
        path,
      );
    if (logo.startsWith('/assets/')) assert.equal(await probe(logo), 'served');
    for (const path of ['/assets/nope.png', '/assets/../../etc/passwd', '/%2e%2e/%2e%2e/etc/hostname', '/assets']) {
      assert.equal(await probe(path), 'refused', path);
    }
  });
});

describe('the bridge', () => {
  it('answers GetAppInfo with the three texts', async () => {
    const r = await app.settle('window.App.GetAppInfo()');
    assert.deepEqual(r, { ok: true, value: APP_INFO });
  });

  it('exposes window.App before the page script, frozen', async () => {
    const r = await app.exec(`
      const before = window.App.GetAppInfo;
      try { window.App.GetAppInfo = () => 1; } catch {}
      return [Object.isFrozen(window.App), window.App.GetAppInfo === before, typeof window.App.ListInvoices];`);
    assert.deepEqual(r, [true, true, 'function']);
  });

  it('resolves 50 concurrent calls, each with its own result', async () => {
    const r = await app.settle(`Promise.all([
      ...Array.from({ length: 40 }, (_, i) => window.App.CalculateShares(2 * i + 1)),
      ...Array.from({ length: 10 }, () => window.App.ListInvoices({})),
    ])`);
    assert.equal(r.ok, true, r.error);
    assert.equal(r.value.length, 50);
    r.value.slice(0, 40).forEach((shares, i) => assert.deepEqual(shares, { zelmavi: i, darmik: i + 1 }));
    r.value.slice(40).forEach((list) => assert.equal(list.success, true));
  });

  it('rejects a call with a wrong argument type without running it', async () => {
    const creates = serverActions('create_invoice');
    for (const expr of [
      'window.App.CreateInvoice("not a map")',
      'window.App.CreateInvoice([1, 2])',
      'window.App.CalculateShares("12")',
      'window.App.CalculateShares(1.5)',
      'window.App.CreateInvoice({}, {})',
    ]) {
      const r = await app.settle(expr);
      assert.equal(r.ok, false, expr);
      assert.ok(r.error.length > 0, expr);
    }
    await sleep(300);
    assert.equal(serverActions('create_invoice'), creates, 'no create_invoice reached the server');
    // The same operation with an argument of the right type does run.
    const ok = await app.settle(`window.App.CreateInvoice(${JSON.stringify(INVOICE('B-1'))})`);
    assert.equal(ok.ok, true);
    assert.equal(ok.value.success, true, ok.value.message);
    assert.equal(serverActions('create_invoice'), creates + 1);
  });

  it('refuses arguments that are not JSON', async () => {
    const r = await app.settle('window.App.CalculateShares(10n)');
    assert.equal(r.ok, false);
  });
});

describe('values from the host', () => {
  it('shows markup in a returned record as text', async () => {
    const markup = '<img src=x id=pwn onerror="window.__pwned=1"><b>INV</b>';
    const r = await app.settle(`window.App.CreateInvoice(${JSON.stringify(INVOICE(markup))})`);
    assert.equal(r.value?.success, true, JSON.stringify(r));
    await app.click('.circle.c1');
    const cell = await app.waitFor(async () => {
      const texts = await app.exec(`return [...document.querySelectorAll('#main td')].map((td) => td.textContent)`);
      return texts.find((t) => t.includes('INV'));
    });
    assert.equal(cell, markup);
    const injected = await app.exec(`return [!!document.getElementById('pwn'), window.__pwned === 1]`);
    assert.deepEqual(injected, [false, false]);
    await app.click('#btn-home');
    await app.waitFor('.home');
  });
});

describe('navigation', () => {
  it('keeps the page when a script tries another origin', async () => {
    await app.exec(`location.href = 'https://example.com/'`);
    await sleep(500);
    await app.exec(`window.open('https://example.com/', '_blank')`);
    await app.exec(`const a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.appendChild(a); a.click(); a.remove();`);
    await sleep(500);
    assert.equal(await app.url(), 'app://tarnel/');
    assert.ok(await app.find('.home'), 'the home screen is still there');
    assert.equal((await app.cmd('GET', '/window/handles')).length, 1, 'no second window');
  });

  it('answers an unknown path on its origin with 404, on the window background', async () => {
    await app.cmd('POST', '/url', { url: 'app://tarnel/no/such/file.html' });
    assert.equal(await app.exec('return document.body.textContent'), 'Not found');
    // The 404 text has no background of its own: what shows is the view's, never white.
    // (The screen is 1600x1000 and the 1360x860 window is centred on it.)
    await sleep(300);
    const shot = await app.screenshotScreen('not-found');
    assert.equal(await pngPixel(shot, 800, 700), '#F0F4F8');
    assert.equal(await pngPixel(shot, 60, 40), '#000000', 'outside the window');
  });

  // Last: the print dialog of that window stays open.
  it('opens the report\'s print window, a blank document the page writes into', async () => {
    await app.cmd('POST', '/url', { url: 'app://tarnel/' });
    await app.waitFor('.home', { timeout: 20_000 });
    await app.click('.circle.c4');
    await app.waitFor('#btn-print');
    const main = await app.cmd('GET', '/window');
    await app.click('#btn-print');
    const other = await app.waitFor(async () => (await app.cmd('GET', '/window/handles')).find((h) => h !== main));
    await app.cmd('POST', '/window', { handle: other });
    const printed = await app.exec('return [document.title, !!document.querySelector("table"), location.origin]');
    await app.cmd('POST', '/window', { handle: main });
    assert.deepEqual(printed, ['چاپ گزارش', true, 'app://tarnel']);
  });
});
