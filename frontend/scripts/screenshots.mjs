// Screenshots of the built page in headless Chromium at 1360 x 860: splash, home screen,
// a toast over an open dialog, the date picker in each view, the sign-in dialog, and the
// purchase-invoice list, the sales-invoice list (long descriptions cut to one line) and the
// report with 10,000 records each, scrolled to the middle.
// Usage: node scripts/screenshots.mjs <out-dir>   (after `npx vite build`)
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDist } from './serve.mjs';
import { launchChromium } from './chromium.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, '../dist');
const out = resolve(process.argv[2] || join(tmpdir(), 'tarnel-shots'));
mkdirSync(out, { recursive: true });

// A stand-in host: the probe answers (or never does, for the splash), lists hold a few rows.
// With the probe 'signin' the server calls ask for a sign-in until Login('ali', 'secret'); with
// 'many' the purchase and sales invoices hold 10,000 records each.
// (Everything it uses is inside it: it runs in the page, serialized.)
function fakeHost(probe) {
  const pad = (n) => String(n).padStart(2, '0');
  const many = (count) =>
    Array.from({ length: count }, (_, i) => ({
      id: i + 1,
      invoice_no: `INV-${i}`,
      date: `140${3 + (i % 2)}/${pad(1 + (i % 12))}/${pad(1 + (i % 29))}`,
      order_no: i % 3 ? `SO-${(i * 7) % 9973}` : '',
      description: i % 5 ? '' : `فروش ${i} کارتن کاغذ A4 با ارسال به انبار مرکزی و تسویه در پایان ماه`,
      total_amount: ((i * 7919) % 100000) * 1000,
    }));
  const inv = probe === 'many' ? many(10000) : [
    { id: 1, invoice_no: 'INV-7', date: '1404/02/11', order_no: 'A-12', total_amount: 12500000 },
    { id: 2, invoice_no: '1043', date: '1404/03/01', order_no: '', total_amount: 980000 },
  ];
  let signedIn = probe !== 'signin';
  const server = (answer) => () =>
    Promise.resolve(signedIn ? answer : { success: false, message: 'برای ادامه وارد شوید.', login_required: true });
  window.App = {
    GetAppInfo: () => (probe === 'hang' ? new Promise(() => {}) : Promise.resolve({ version: '1.0.0' })),
    CheckForUpdate: () => Promise.resolve({ available: false }),
    Login: (user, password) => {
      signedIn = user === 'ali' && password === 'secret';
      return Promise.resolve(signedIn ? { success: true, message: 'ok', data: {} } : { success: false, message: 'نام کاربری یا رمز عبور اشتباه است' });
    },
    ListInvoices: server({ success: true, data: inv }),
    ListReceipts: server({ success: true, data: [] }),
    GetReport: server({ success: true, data: { invoices: inv, receipts: [], sales: probe === 'many' ? inv : [] } }),
  };
  if (probe === 'cheques') Object.assign(window.App, chequeHost(server));

  // With the probe 'cheques' the server follows cheques: 50,000 of them around today, in every
  // status, and a sales invoice's balance for each thousandth.
  function chequeHost(server) {
    const statuses = ['in_hand', 'in_hand', 'deposited', 'cleared', 'bounced', 'endorsed', 'returned'];
    const pad = (n) => String(n).padStart(2, '0');
    const now = new Date();
    const format = new Intl.DateTimeFormat('en-u-ca-persian-nu-latn', { year: 'numeric', month: '2-digit', day: '2-digit' });
    const jalaliOf = (d) => {
      const parts = Object.fromEntries(format.formatToParts(d).map((p) => [p.type, p.value]));
      return `${parts.year.replace(/\D/g, '')}/${pad(parts.month)}/${pad(parts.day)}`;
    };
    const dayText = Array.from({ length: 120 }, (_, k) => jalaliOf(new Date(now.getTime() + (k - 30) * 86400000)));
    const cheques = Array.from({ length: 50000 }, (_, i) => {
      return {
        id: i + 1, receipt_id: 1 + (i >> 2), receipt_date: dayText[30], sale_id: 1 + (i >> 3),
        sale_invoice_no: `S-${1 + (i >> 3)}`, sale_description: 'فروش کاغذ', check_no: String(100000 + i),
        amount: ((i * 7919) % 900 + 100) * 100000, check_date: dayText[i % 120], bank: i % 3 ? 'ملت' : 'صادرات',
        status: statuses[i % statuses.length], status_date: '', note: '', endorsed_to: '', version: 1,
      };
    }).sort((a, b) => (a.check_date < b.check_date ? -1 : a.check_date > b.check_date ? 1 : a.id - b.id));
    const balances = Array.from({ length: 50 }, (_, i) => ({
      sale_id: i + 1, invoice_no: `S-${i + 1}`, date: dayText[30], description: 'فروش کاغذ',
      total_amount: 500000000, cash: (i % 4) * 50000000, cleared: 100000000, pending: (i % 3) * 80000000,
      bounced: i % 5 ? 0 : 60000000, remainder: 500000000 - (i % 4) * 50000000 - 100000000 - (i % 3) * 80000000,
    }));
    return {
      ListCheques: server({ success: true, data: cheques }),
      ListSaleBalances: server({ success: true, data: balances }),
      UpdateCheque: () => Promise.resolve({ success: true, message: 'چک ذخیره شد.', data: null }),
    };
  }
}

const port = 20000 + Math.floor(Math.random() * 20000);
const server = await serveDist(dist, port);
const profile = mkdtempSync(join(tmpdir(), 'tarnel-chromium-'));
// A fresh profile of our own for every run.
const browser = await launchChromium(profile);
const problems = [];
try {
  async function open(probe) {
    const page = await browser.newPage();
    page.on('console', (m) => {
      if ((m.type() === 'error' || m.type() === 'warning') && !/Failed to load resource/.test(m.text())) {
        problems.push(m.text());
      }
    });
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('response', (r) => {
      if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.status()} ${r.url()}`);
    });
    await page.addInitScript(fakeHost, probe);
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.evaluate(() => document.fonts.ready);
    return page;
  }
  // Finite animations are shown at their end: software-composited headless Chromium can leave
  // an entry animation unstarted under a blurred overlay.
  const shot = async (page, name) => {
    await page.screenshot({ path: join(out, `${name}.png`), animations: name === 'splash' ? 'allow' : 'disabled' });
    console.log(join(out, `${name}.png`));
  };

  const splash = await open('hang');
  await page_wait(splash, 400);
  await shot(splash, 'splash');
  await splash.close();

  const page = await open('answer');
  await page.waitForSelector('.circles');
  await page.waitForSelector('#splash', { state: 'detached' });
  const font = await page.evaluate(() => ({
    loaded: document.fonts.check('13.5px Vazirmatn'),
    files: performance.getEntriesByType('resource').map((r) => r.name).filter((n) => /woff/.test(n)),
  }));
  console.log('font', JSON.stringify(font));
  await shot(page, 'home');
  // A window too small for the ring: the main area scrolls, the page and footer do not.
  await page.setViewportSize({ width: 900, height: 560 });
  await page.evaluate(() => (document.getElementById('main').scrollTop = 10000));
  await shot(page, 'home-small');
  await page.evaluate(() => (document.getElementById('main').scrollTop = 0));
  await page.setViewportSize({ width: 1360, height: 860 });

  await page.click('.circle.c1');
  await page.waitForSelector('#tb tr td');
  await page_wait(page, 300);
  await shot(page, 'list');
  await page.click('#btn-new');
  await page.waitForSelector('#modals .overlay');
  await page.click('#save').catch(() => {});
  await page.waitForSelector('.toast');
  await page_wait(page, 300);
  await shot(page, 'toast-over-dialog');

  const dateField = (await page.$('#i-date')) ? '#i-date' : null;
  if (dateField) {
    await page_wait(page, 3300); // let the toast go
    await page.click(dateField);
    await page.waitForSelector('.dp-pop');
    await shot(page, 'picker-day');
    await page.click('.dp-pop .ym');
    await shot(page, 'picker-month');
    await page.click('.dp-pop .ym');
    await shot(page, 'picker-year');
  } else {
    problems.push('no date field to open the picker on');
  }
  await page.close();

  // The sign-in dialog over a list whose load was refused: empty, after a wrong password, and
  // the list drawn once signed in.
  const signin = await open('signin');
  await signin.waitForSelector('#splash', { state: 'detached' });
  await signin.click('.circle.c1');
  await signin.waitForSelector('.signin-overlay');
  await shot(signin, 'signin');
  await signin.fill('#signin-user', 'ali');
  await signin.fill('#signin-pass', 'wrong');
  await signin.press('#signin-pass', 'Enter');
  await signin.waitForSelector('#signin-msg:not(.hidden)');
  await shot(signin, 'signin-failed');
  await signin.fill('#signin-pass', 'secret');
  await signin.click('#signin-go');
  await signin.waitForSelector('.signin-overlay', { state: 'detached' });
  await signin.waitForSelector('#tb [data-act="del"]');
  await signin.close();

  // Long lists: the table box scrolls under the heading, the filter and the count.
  const long = await open('many');
  await long.waitForSelector('#splash', { state: 'detached' });
  const middle = async (name) => {
    await long.waitForSelector('#tb tr.spacer', { state: 'attached' });
    await long.evaluate(() => {
      const box = document.querySelector('.tbl-wrap');
      box.scrollTop = (box.scrollHeight - box.clientHeight) / 2;
    });
    await page_wait(long, 200);
    await shot(long, name);
  };
  await long.click('.circle.c1');
  await middle('list-10000');
  // In a small window the table box shrinks with it, and the rows fill it.
  await long.setViewportSize({ width: 900, height: 560 });
  await middle('list-10000-small');
  await long.setViewportSize({ width: 1360, height: 860 });
  await long.click('#btn-home');
  await long.click('.circle.c3');
  await middle('sales-10000');
  await long.click('#btn-home');
  await long.click('.circle.c4');
  await middle('report-10000');
  await long.close();

  // The cheque desk at both window sizes: the home card with its reminder beside the circles,
  // the page on a group, a row's move confirmed, and the balances.
  const desk = await open('cheques');
  await desk.waitForSelector('#splash', { state: 'detached' });
  for (const [w, h] of [[1360, 860], [1100, 700]]) {
    await desk.setViewportSize({ width: w, height: h });
    await desk.click('#go-home');
    await desk.waitForSelector('#chq-home #chq-due');
    await shot(desk, `home-cheques-${w}`);
    await desk.click('#chq-due-go');
    await desk.waitForSelector('#tb [data-act]');
    await page_wait(desk, 200);
    await shot(desk, `cheques-${w}`);
    await desk.click('#tb [data-act="deposited"]', { force: true });
    await desk.waitForSelector('#modals #q-bank');
    await shot(desk, `cheque-move-${w}`);
    await desk.click('#modals #c');
    await desk.click('.tabs [data-view="balances"]');
    await desk.waitForSelector('#tb td.num');
    await shot(desk, `balances-${w}`);
    await desk.click('.tabs [data-view="cheques"]');
  }
  await desk.close();
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

function page_wait(page, ms) {
  return page.waitForTimeout(ms);
}

if (problems.length) {
  console.log('page problems:');
  for (const p of problems) console.log('  ' + p);
  process.exitCode = 1;
}
