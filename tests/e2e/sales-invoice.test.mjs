// The sales invoice a customer receives, in the real window against the reference server: the
// firm's particulars, a customer, a sales invoice of three lines (one exempt), printed from the
// invoice dialog in A4 and A5 (the print window's document read: the totals, the amount in
// words, the product's code and unit on the line that names one; screenshots of both) and saved
// as a PDF into the documents folder, whose text is read back with pdftotext (the Persian words
// in order, and the form's parts in the order they stand on the paper) and which the opener is
// handed.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { shotsDir, startApp } from './lib/harness.mjs';

const run = promisify(execFile);
const WORDS = 'سی و یک میلیون و چهارصد و پنجاه هزار ریال';

let app;
let scratch;
let docs;
let openedLog;

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-invoice-'));
  const home = path.join(scratch, 'home');
  const bin = path.join(scratch, 'bin');
  docs = path.join(home, 'Docs');
  for (const d of [home, bin, docs, path.join(home, 'config')]) fs.mkdirSync(d, { recursive: true });
  // The desktop's own word for where documents go; the PDF must land there.
  fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Docs"\n');
  openedLog = path.join(scratch, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${openedLog}'\n`, { mode: 0o755 });
  app = await startApp({ home, env: { HOME: home, PATH: `${bin}:${process.env.PATH}` }, signIn: 'page' });
  await app.waitFor('.home', { timeout: 15_000 });
});

after(async () => {
  await app?.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function host(expr) {
  const r = await app.settle(expr);
  assert.ok(r.ok, r.error);
  assert.equal(r.value?.success, true, JSON.stringify(r.value));
  return r.value;
}

// Prints the open dialog's invoice in `size` and reads the print window's document (with its
// whole text, to be saved as a PDF of that paper); the screen, print dialog and all, pictured.
async function printed(size) {
  const main = await app.cmd('GET', '/window');
  const before = await app.cmd('GET', '/window/handles');
  await app.click(`#print-${size}`);
  const fresh = await app.waitFor(async () => {
    const h = await app.cmd('GET', '/window/handles');
    return h.find((x) => !before.includes(x));
  }, { what: 'the print window' });
  await app.cmd('POST', '/window', { handle: fresh });
  const doc = await app.waitFor(async () => {
    const d = await app.exec(`return {
      h1: document.querySelector("h1")?.textContent,
      rows: [...document.querySelectorAll("tbody tr")].map((tr) => [...tr.cells].map((td) => td.textContent.trim())),
      totals: [...document.querySelectorAll("tfoot td")].map((td) => td.textContent.trim()),
      words: document.querySelector(".words")?.textContent,
      headerFill: document.querySelector("th") && getComputedStyle(document.querySelector("th")).backgroundColor,
      html: "<!DOCTYPE html>" + document.documentElement.outerHTML,
    };`);
    return d.rows.length ? d : null;
  }, { what: 'the printed invoice' });
  await app.screenshotScreen(`sales-invoice-print-${size}`);
  await app.cmd('POST', '/window', { handle: main });
  return doc;
}

// The first page of a PDF as a PNG beside the screenshots: the printout as the customer gets it.
async function pictureOf(pdf, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  await run('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', pdf, path.join(shotsDir, name)]);
}

test('a customer\'s sales invoice of three lines, one exempt, printed in A4 and A5 and saved as a PDF', { timeout: 180_000 }, async () => {
  await host(`window.App.UpdateFirm(${JSON.stringify({
    name: 'بازرگانی تارنل', economic_code: '411122223333', registration_no: '54321', phone: '02188776655',
    postal_code: '1415671111', address: 'تهران، خیابان انقلاب', vat_rate: 10, version: 0,
  })})`).catch(async () => {
    // A firm already saved once has a version of its own.
    const f = await host('window.App.GetFirm()');
    await host(`window.App.UpdateFirm(${JSON.stringify({ ...f.data, name: 'بازرگانی تارنل' })})`);
  });
  const party = await host(`window.App.CreateParty(${JSON.stringify({
    name: 'فروشگاه نمونه', kind: 'customer', phone: '02166554433', address: 'اصفهان، چهارباغ', postal_code: '8134567890',
  })})`);
  // The first line names a product: the form shows its code and unit.
  const paper = await host(`window.App.CreateProduct(${JSON.stringify({ name: 'کاغذ تحریر', code: '6260000000017', unit: 'بسته' })})`);
  const lines = [
    { product_name: 'کاغذ تحریر', product_id: paper.data.id, quantity: 10, unit_price: 1_500_000, line_total: 15_000_000, discount: 500_000, vat_rate: 10 },
    { product_name: 'خودکار آبی', quantity: 100, unit_price: 50_000, line_total: 5_000_000, discount: 0, vat_rate: 10 },
    { product_name: 'کتاب درسی', quantity: 4, unit_price: 2_500_000, line_total: 10_000_000, discount: 0, vat_rate: 0 },
  ];
  await host(`window.App.CreateSale(${JSON.stringify({
    invoice_no: 'SF-1403', order_no: '', date: '1403/07/15', description: 'فروش نمونه', party_id: party.data.id,
    settlement: 'credit', total_amount: 30_000_000, total_qty: 114, lines,
  })})`);

  await app.click('.circle.c3');
  await app.click('[data-act="edit"][data-e="sale"]');
  await app.waitFor('#save-pdf');

  const a4 = await printed('A4');
  assert.equal(a4.h1, 'صورتحساب فروش کالا و خدمات');
  assert.deepEqual(a4.rows.map((r) => [r[2], r[9], r[10]]), [
    ['کاغذ تحریر', '۱,۴۵۰,۰۰۰', '۱۵,۹۵۰,۰۰۰'],
    ['خودکار آبی', '۵۰۰,۰۰۰', '۵,۵۰۰,۰۰۰'],
    ['کتاب درسی', '۰', '۱۰,۰۰۰,۰۰۰'],
  ]);
  assert.deepEqual(a4.rows.map((r) => [r[1], r[4]]), [['۶۲۶۰۰۰۰۰۰۰۰۱۷', 'بسته'], ['—', '—'], ['—', '—']]);
  assert.deepEqual(a4.totals, ['جمع', '۳۰,۰۰۰,۰۰۰', '۵۰۰,۰۰۰', '۲۹,۵۰۰,۰۰۰', '۱,۹۵۰,۰۰۰', '۳۱,۴۵۰,۰۰۰']);
  assert.ok(a4.words.includes(WORDS), a4.words);
  // The window's content policy lets the printout's style sheet apply.
  assert.equal(a4.headerFill, 'rgb(238, 238, 238)');
  const a5 = await printed('A5');
  assert.deepEqual(a5.totals, a4.totals);

  // The PDF: into the documents folder under a name of the number's letters and digits, opened.
  await app.click('#save-pdf');
  const opened = await app.waitFor(() => fs.existsSync(openedLog) && fs.readFileSync(openedLog, 'utf8').trim(), {
    what: 'the opener', timeout: 60_000,
  });
  assert.equal(opened, path.join(docs, 'sales-invoice-SF1403.pdf'));
  const toast = await app.waitFor(() => app.exec('return [...document.querySelectorAll(".toast")].map((t) => t.textContent).join("|")'), { what: 'the toast' });
  assert.ok(toast.includes(opened), toast);
  const { stdout } = await run('pdftotext', ['-layout', opened, '-']);
  // pdftotext gives the letters in their joined shapes (presentation forms, which NFKC folds
  // back to letters) and marks each right-to-left run; the words themselves must be in order.
  const text = stdout.normalize('NFKC').replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '').replace(/\s+/g, ' ');
  assert.ok(text.includes(WORDS), text);
  // The Persian words read in order, each joined (not a letter at a time).
  // The form's parts, top to bottom as the paper holds them: the title, the seller, the buyer,
  // the lines, the amount in words, the signatures.
  const parts = ['صورتحساب فروش کالا و خدمات', 'مشخصات فروشنده', 'بازرگانی تارنل', 'مشخصات خریدار', 'فروشگاه نمونه',
    'کاغذ تحریر', 'خودکار آبی', 'کتاب درسی', WORDS, 'مهر و امضای فروشنده'];
  for (const phrase of parts) assert.ok(text.includes(phrase), `${phrase} in: ${text}`);
  const at = parts.map((phrase) => text.indexOf(phrase));
  assert.deepEqual([...at].sort((a, b) => a - b), at, `in order: ${parts.map((p, i) => `${p}@${at[i]}`).join(', ')}`);
  // The product's unit and code on its line's row of the paper.
  const paperLine = stdout.normalize('NFKC').split('\n').find((l) => l.includes('کاغذ تحریر')) ?? '';
  assert.ok(paperLine.includes('بسته') && paperLine.includes('۶۲۶۰۰۰۰۰۰۰۰۱۷'), paperLine);
  await pictureOf(opened, 'sales-invoice-pdf-A4');
  // The A5 printout through the same operation, its document as the print window holds it.
  const small = await host(`window.App.SaveInvoicePdf(${JSON.stringify(a5.html)}, "SF-1403", "A5")`);
  assert.equal(small.path, path.join(docs, 'sales-invoice-SF1403-2.pdf'));
  const info = await run('pdfinfo', [small.path]);
  assert.match(info.stdout, /Page size:\s+(419|420)(\.\d+)? x (595|596)/);
  await pictureOf(small.path, 'sales-invoice-pdf-A5');
});
