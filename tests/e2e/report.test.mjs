// The report page through the real window against the reference server: records made
// through the dialogs, the filters, the period and its quick choices, the Excel export (with a
// recording xdg-open first on the program's PATH, so nothing is launched) and the print window.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { repoRoot, sleep, startApp } from './lib/harness.mjs';

const run = promisify(execFile);
const CHECKER = path.join(repoRoot, 'tests/host/export/check_workbook.py');
const WORKBOOK_TITLE = 'گزارش سامانه حسابداری زلماوی - دارمیک';

let app;
let scratch;
let openedLog;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-report-'));
  const bin = path.join(scratch, 'bin');
  const tmp = path.join(scratch, 'tmp');
  fs.mkdirSync(bin);
  fs.mkdirSync(tmp);
  openedLog = path.join(scratch, 'opened.txt');
  // Stands in for the desktop's opener: records its arguments, one a line.
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#" "$@" >> '${openedLog}'\n`, { mode: 0o755 });
  app = await startApp({ env: { PATH: `${bin}:${process.env.PATH}`, TMPDIR: tmp }, signIn: 'page' });
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const modalOpen = () => app.exec('return !!document.querySelector("#modals .overlay");');
const toastTexts = () => app.exec('return [...document.querySelectorAll(".toast")].map((t) => t.textContent);');

async function enter(circle) {
  await app.click('#go-home');
  await app.click(`.circle.${circle}`);
  await app.waitFor('#tb');
}

async function saveDialog() {
  await app.click('#save');
  await app.waitFor(async () => !(await modalOpen()), { what: 'the dialog to close' });
}

async function createInvoice(circle, no, product, qty, price) {
  await enter(circle);
  await app.click('#btn-new');
  await app.waitFor('#i-no');
  await app.type('#i-no', no);
  await app.type('#lines-body .p', product);
  await app.clear('#lines-body .q');
  await app.type('#lines-body .q', qty);
  await app.type('#lines-body .pr', price);
  await saveDialog();
}

// Whether the server's sign-in listed `name` among what it offers.
const offered = async (name) => (await app.exec('return JSON.parse(sessionStorage.getItem("qx_features") || "[]")')).includes(name);

async function createCashReceipt() {
  await enter('c2');
  await app.click('#btn-new');
  await app.click('#inv-pick');
  await app.click('#ptb button[data-id]');
  await app.waitFor(async () => (await app.exec('return document.getElementById("r-total")?.value;')) !== '');
  if (await app.exec('return !!document.getElementById("r-amount");')) {
    // Where the server keeps payments the amount is what the invoice owes: all of it in cash.
    const owed = await app.waitFor(() => app.exec('return document.getElementById("r-amount").value || null;'), { what: 'the amount owed' });
    await app.type('#r-cash', owed);
  } else await app.click('#r-cash-flag');
  await saveDialog();
}

// The report table's cells, row by row.
const reportCells = () =>
  app.exec('return [...document.querySelectorAll("#tb tr")].map((tr) => [...tr.cells].map((td) => td.textContent));');

async function waitForRows(count) {
  return app.waitFor(
    async () => {
      const rows = await reportCells();
      return rows.length === count && rows.every((r) => r.length === 4) ? rows : null;
    },
    { what: `${count} report rows` },
  );
}

const latin = (s) => s.replace(/[۰-۹]/g, (d) => String(d.charCodeAt(0) - 0x06f0));
const persian = (s) => s.replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
const dateFields = () =>
  app.exec('return [document.getElementById("r-from").value, document.getElementById("r-to").value];');
const pressedPeriods = () => app.exec('return [...document.querySelectorAll(".periods .chip.on")].map((c) => c.dataset.period);');

test('the report shows the records, filters them, exports and prints them', async () => {
  await createInvoice('c1', 'P-100', 'کاغذ', '5', '250000');
  await createInvoice('c3', 'S-200', 'خودکار', '2', '40000');
  await createCashReceipt();

  await enter('c4');
  // Every record is dated today: the fields show it as the first and the last date present.
  const [today, last] = await app.waitFor(async () => {
    const f = await dateFields();
    return f[0] ? f : null;
  }, { what: 'the date fields' });
  assert.match(today, /^\d{4}\/\d{2}\/\d{2}$/);
  assert.equal(last, today);

  // Source by source: purchase invoices, receipts, sales invoices.
  const rows = await waitForRows(3);
  assert.deepEqual(
    rows.map((r) => r[1]),
    ['فاکتور خرید', 'دریافتی', 'فاکتور فروش'],
  );
  assert.deepEqual(rows[0], [today, 'فاکتور خرید', 'P-100', '۱,۲۵۰,۰۰۰']);
  // The receipt is what the sale's customer owes: with payments kept, its payable with VAT.
  assert.equal(rows[1][3], (await offered('payments')) ? '۸۸,۰۰۰' : '۸۰,۰۰۰');
  assert.equal(rows[2][0], today);
  assert.match(rows[2][2], /S-200/);
  assert.equal(rows[2][3], '۸۰,۰۰۰');

  // The type filter, then the search (small letters find the capitals).
  await app.click('#r-type option[value="receipt"]');
  await app.waitFor(async () => {
    const r = await reportCells();
    return r.length === 1 && r[0][1] === 'دریافتی';
  }, { what: 'only the receipt' });
  await app.click('#r-type option[value=""]');
  await waitForRows(3);
  await app.type('#r-q', 'p-1');
  await app.waitFor(async () => {
    const r = await reportCells();
    return r.length === 1 && r[0][2] === 'P-100';
  }, { what: 'only P-100' });
  await app.clear('#r-q');
  await app.exec('document.getElementById("r-q").dispatchEvent(new Event("input"));');
  const table = await waitForRows(3);

  // The seasons' VAT card of the period (the dialogs took the firm's 10%): the sale's VAT
  // against the purchase's, in today's season.
  const vatCard = await app.waitFor(async () => {
    const r = await app.exec(`const card = document.getElementById("report-vat");
      return card && !card.classList.contains("hidden")
        ? [...card.querySelectorAll("tbody tr")].map((tr) => [...tr.cells].map((td) => td.textContent)) : null;`);
    return r?.length ? r : null;
  }, { what: 'the VAT card' });
  const amountOf = (text) => Number(latin(text).replace(/,/g, ''));
  assert.deepEqual(vatCard.map((r) => r.slice(1).map(amountOf)), [[8000, 125000, -117000], [8000, 125000, -117000]]);
  assert.equal(vatCard[1][0], 'جمع');

  // Export: the workbook's rows are the table's rows, the seasons' VAT under their total, and
  // the file goes to the opener.
  await app.click('#btn-xls-bottom');
  await app.waitFor(async () => (await toastTexts()).includes('فایل اکسل باز شد'), { what: 'the export toast' });
  const opened = await app.waitFor(() => fs.existsSync(openedLog) && fs.readFileSync(openedLog, 'utf8'), {
    what: 'the opener',
  });
  const [argc, file] = opened.trim().split('\n');
  assert.equal(argc, '1');
  assert.match(path.basename(file), /^report-\d+\.xlsx$/);
  const expectedRows = table.map(([date, type, desc, amount]) => [
    date === '—' ? '' : date,
    type,
    desc === '—' ? '' : desc,
    Number(latin(amount).replace(/,/g, '')),
  ]);
  // Where the server keeps payments, the band's money lines follow the total, as the band shows them.
  const features = await app.exec('return JSON.parse(sessionStorage.getItem("qx_features") || "[]")');
  const lines = !features.includes('payments')
    ? []
    : (await app.exec('return [...document.querySelectorAll("#rep-sum .tile.money:not(#rep-margin)")].map((t) => [t.querySelector(".k").textContent, t.querySelector(".v").textContent])'))
        .map(([label, amount]) => [label, Number(latin(amount).replace(/[^0-9-]/g, ''))]);
  const expected = path.join(scratch, 'expected.json');
  fs.writeFileSync(
    expected,
    JSON.stringify({
      title: WORKBOOK_TITLE,
      period: `دوره: همه رکوردها، ${persian(today)}`,
      rows: expectedRows,
      total: expectedRows.reduce((s, r) => s + r[3], 0),
      lines,
      vat: { seasons: [[vatCard[0][0], 8000, 125000, -117000]], total: [8000, 125000, -117000] },
    }),
  );
  const { stdout } = await run('/usr/bin/python3', [CHECKER, file, expected]).catch((e) => ({ stdout: e.stdout + e.stderr }));
  assert.equal(stdout.trim(), 'OK');

  // Print: a second window with the printed document.
  const main = await app.cmd('GET', '/window');
  await app.click('#btn-print');
  const handles = await app.waitFor(async () => {
    const h = await app.cmd('GET', '/window/handles');
    return h.length === 2 ? h : null;
  }, { what: 'the print window' });
  const printWin = handles.find((h) => h !== main);
  await app.cmd('POST', '/window', { handle: printWin });
  const printed = await app.waitFor(async () => {
    const d = await app.exec(
      `return {
        title: document.title,
        h1: document.querySelector("h1")?.textContent,
        period: document.querySelector(".meta")?.textContent,
        rows: document.querySelectorAll("table.rows tbody tr").length,
        summary: [...document.querySelectorAll(".sheet > table:first-of-type th")].map((th) => th.textContent),
        folio: document.querySelector(".folio")?.textContent,
        bars: document.querySelectorAll("svg rect.bar").length,
        chartHeight: document.querySelector("svg")?.getBoundingClientRect().height,
        vat: [...document.querySelectorAll("table.vat tbody tr")].map((tr) => [...tr.cells].map((td) => td.textContent)),
      };`,
    );
    return d.rows ? d : null;
  }, { what: 'the printed document' });
  // The summary and the chart (one month, a bar for each kind) above the table's three rows;
  // the reference server follows cheques, so received and pending stand beside the shares.
  await app.screenshotScreen('print-window');
  assert.deepEqual(printed, {
    title: 'چاپ گزارش',
    h1: 'سامانه حسابداری زلماوی - دارمیک',
    period: `دوره: همه رکوردها، ${persian(today)}`,
    rows: 3,
    // Where it keeps payments too, in hand and paid out apart.
    summary: ['فاکتور خرید', 'دریافتی', 'فاکتور فروش', 'سهم زلماوی', 'سهم دارمیک', 'دریافت‌شده',
      ...(features.includes('payments') ? ['چک در دست', 'پرداخت‌شده'] : ['چک‌های در جریان'])],
    bars: 3,
    chartHeight: 150,
    folio: 'صفحه ۱ از ۱',
    vat: vatCard,  // the seasons' VAT under the summary, as the card shows it
  });
  // The window's content policy lets exactly this style sheet apply (by its hash).
  const headerFill = await app.exec('return getComputedStyle(document.querySelector("th")).backgroundColor;');
  assert.equal(headerFill, 'rgb(238, 238, 238)');
  await app.cmd('POST', '/window', { handle: main });
  await sleep(100);
});

test('the report opens on every record; "this month" shows the current month, the fields saying so', async () => {
  // Besides the three records of today, a sale of an earlier year.
  const old = await app.settle(
    `window.App.CreateSale(${JSON.stringify({
      invoice_no: 'S-OLD', order_no: '', date: '1390/01/15', description: 'فروش قدیمی', total_amount: 70000, total_qty: 1,
      lines: [{ product_name: 'قدیمی', quantity: 1, unit_price: 70000, line_total: 70000 }],
    })})`,
  );
  assert.ok(old.ok && old.value.success, JSON.stringify(old));

  await enter('c4');
  const rows = await waitForRows(4);
  const today = rows[0][0];
  assert.deepEqual(await dateFields(), ['1390/01/15', today]);
  assert.deepEqual(await pressedPeriods(), ['all']);
  assert.equal(await app.exec('return document.querySelector("#rep-sum .k-sale small").textContent;'), '۲ مورد');
  await app.screenshot('report-period-all');

  await app.click('.periods [data-period="month"]');
  const monthRows = await waitForRows(3);
  assert.ok(monthRows.every((r) => r[0] === today));
  const [y, m] = today.split('/');
  const [from, to] = await dateFields();
  assert.equal(from, `${y}/${m}/01`);
  assert.match(to, new RegExp(`^${y}/${m}/(29|30|31)$`));
  assert.deepEqual(await pressedPeriods(), ['month']);
  assert.equal(await app.exec('return document.querySelector("#rep-sum .k-sale small").textContent;'), '۱ مورد');
  assert.match(await app.exec('return document.getElementById("r-period-name").textContent;'), new RegExp(persian(y)));
  await app.screenshot('report-period-month');

  await app.click('.periods [data-period="all"]');
  await waitForRows(4);
  assert.deepEqual(await dateFields(), ['1390/01/15', today]);
});
