// A decade of books in the real window: a million purchase invoices written into the server's
// books before it starts, the page signed in through its own dialog so it learns that the server
// hands out windows. The list opens on its first window with the count of all, is scrolled to
// its last row, filtered in Persian digits, printed and put into a workbook a window at a time.
// Screenshots of each.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { repoRoot, startApp } from './lib/harness.mjs';
import { bigBooks, bigInvoice } from './lib/big-books.mjs';

const COUNT = 1_000_000;
const fa = (n) => String(n).replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
let app;
let scratch;
let openedLog;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-million-'));
  const bin = path.join(scratch, 'bin');
  const tmp = path.join(scratch, 'tmp');
  fs.mkdirSync(bin);
  fs.mkdirSync(tmp);
  openedLog = path.join(scratch, 'opened.txt');
  // Stands in for the desktop's opener: records the file it was given.
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${openedLog}'\n`, { mode: 0o755 });
  app = await startApp({ signIn: 'page', books: (data) => bigBooks(data, COUNT), env: { PATH: `${bin}:${process.env.PATH}`, TMPDIR: tmp } });
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const badge = () => app.exec('return document.getElementById("cnt")?.textContent;');
// The drawn rows' invoice numbers, and how many rows still wait for their record.
const drawn = () =>
  app.exec(`const rows = [...document.querySelectorAll('#tb tr:not(.spacer)')];
    return { numbers: rows.filter((tr) => !tr.classList.contains('waiting')).map((tr) => tr.cells[0].textContent), waiting: rows.filter((tr) => tr.classList.contains('waiting')).length };`);

test('a million purchase invoices: opened, scrolled to the end, filtered, printed and put into a workbook', { timeout: 120_000 }, async () => {
  await app.click('.circle.c1');
  await app.waitFor(async () => (await badge()) === `${fa(COUNT)} مورد`, { timeout: 20_000, what: 'the count of a million' });
  // The newest first, as the whole list has them.
  assert.equal((await drawn()).numbers[0], `B-${COUNT}`);
  await app.screenshot('million-opened');

  // To the very end, as the scroll bar dragged down: the oldest invoice in view.
  await app.exec('const box = document.querySelector(".tbl-wrap"); box.scrollTop = box.scrollHeight;');
  await app.waitFor(async () => {
    const d = await drawn();
    return d.waiting === 0 && d.numbers.at(-1) === 'B-1';
  }, { timeout: 15_000, what: 'the last row drawn' });
  await app.screenshot('million-scrolled-to-end');

  // In Persian digits: the server finds B-1234, B-12340… and B-123400…, 111 of them.
  await app.type('#live-filter', 'b-۱۲۳۴');
  await app.waitFor(async () => (await badge()) === `${fa(111)} مورد`, { timeout: 15_000, what: 'the filtered count' });
  const filtered = await drawn();
  assert.equal(filtered.numbers[0], 'B-123499');
  assert.ok(filtered.numbers.every((n) => n.startsWith('B-1234')), filtered.numbers.join(' '));
  await app.exec('const box = document.querySelector(".tbl-wrap"); box.scrollTop = box.scrollHeight;');
  await app.waitFor(async () => (await drawn()).numbers.at(-1) === 'B-1234', { what: 'the filtered list\'s last row' });
  await app.screenshot('million-filtered');

  // The print dialog itself is the engine's: the window's print is recorded instead.
  await app.exec(`
    const open = window.open.bind(window);
    window.__print = { printed: null, window: null };
    window.open = (...args) => {
      const w = open(...args);
      if (w) w.print = () => { window.__print.printed = performance.now(); };
      window.__print.window = w;
      return w;
    };`);
  await app.click('#list-print');
  await app.waitFor(() => app.exec('return window.__print.printed !== null;'), { timeout: 30_000, what: 'the printout written' });
  const printed = await app.exec(`const d = window.__print.window.document;
    return {
      rows: [...d.querySelectorAll('table.rows tbody tr')].map((tr) => tr.cells[0].textContent),
      sheets: d.querySelectorAll('.sheet').length,
      last: [...d.querySelectorAll('.folio')].at(-1).textContent,
      filter: d.querySelectorAll('.sheet .meta')[1].textContent,
      building: d.getElementById('building').textContent,
    };`);
  assert.equal(printed.rows.length, 111);
  assert.deepEqual([printed.rows[0], printed.rows.at(-1)], ['B-123499', 'B-1234']);
  assert.equal(printed.sheets, 4);
  assert.equal(printed.last, 'صفحه ۴ از ۴');
  assert.equal(printed.filter, 'جستجو: «\u2068b-۱۲۳۴\u2069»');
  assert.equal(printed.building, 'سند چاپ آماده شد: ۴ صفحه');
  await app.screenshotScreen('million-printed');
  await app.exec('window.__print.window.close();');

  // The workbook: the same 111 rows, read back from the file the opener was given.
  await app.click('#list-xls');
  const file = (await app.waitFor(() => fs.existsSync(openedLog) && fs.readFileSync(openedLog, 'utf8'), { timeout: 30_000, what: 'the opener' })).trim();
  const numbers = [...Array.from({ length: 100 }, (_, k) => 123499 - k), ...Array.from({ length: 10 }, (_, k) => 12349 - k), 1234];
  const rows = numbers.map((i) => [bigInvoice(i).date, 'فاکتور خرید', `B-${i}`, bigInvoice(i).total_amount]);
  const expected = path.join(scratch, 'expected.json');
  fs.writeFileSync(expected, JSON.stringify({
    title: 'سامانه حسابداری زلماوی - دارمیک — فاکتور خرید',
    period: 'جستجو: «\u2068b-۱۲۳۴\u2069»',
    rows,
    total: rows.reduce((sum, r) => sum + r[3], 0),
  }));
  const checked = await promisify(execFile)('/usr/bin/python3', [path.join(repoRoot, 'tests/host/export/check_workbook.py'), file, expected])
    .catch((e) => ({ stdout: e.stdout + e.stderr }));
  assert.equal(checked.stdout.trim(), 'OK');
});
