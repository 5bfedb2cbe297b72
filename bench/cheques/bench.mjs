// See run.sh.
import { mkdtempSync, rmSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const front = resolve(here, '../../frontend');
const { serveDist } = await import(pathToFileURL(join(front, 'scripts/serve.mjs')).href);
const { launchChromium } = await import(pathToFileURL(join(front, 'scripts/chromium.mjs')).href);

const [dist, work] = process.argv.slice(2);
const COUNT = 50000;
const ROUNDS = 5;
// Typed letter by letter, then deleted back to nothing. Numbers start 1…, so the first letters
// keep many rows.
const NARROW = '12345';
const STEPS = [...[...NARROW].map((_, i) => NARROW.slice(0, i + 1)), ...[...NARROW].map((_, i) => NARROW.slice(0, NARROW.length - 1 - i))];

// Runs in the page before its script: the host with COUNT cheques and COUNT invoices, the
// splash delays cut to zero.
function fakeHost(count) {
  const pad = (n) => String(n).padStart(2, '0');
  const statuses = ['in_hand', 'in_hand', 'deposited', 'cleared', 'bounced', 'endorsed', 'returned'];
  const cheques = [];
  const invoices = [];
  for (let i = 0; i < count; i++) {
    const date = `140${4 + (i % 2)}/${pad(1 + (i % 12))}/${pad(1 + (i % 29))}`;
    cheques.push({
      id: i + 1, receipt_id: 1 + (i >> 2), receipt_date: date, sale_id: 1 + (i >> 3), sale_invoice_no: `S-${i >> 3}`,
      sale_description: '', check_no: String(100000 + i), amount: ((i * 7919) % 900 + 100) * 100000, check_date: date,
      bank: i % 3 ? 'ملت' : 'صادرات', status: statuses[i % statuses.length], status_date: '', note: '', endorsed_to: '', version: 1,
    });
    invoices.push({ id: i + 1, invoice_no: String(100000 + i), order_no: '', date, total_amount: ((i * 7919) % 100000) * 1000, description: '' });
  }
  cheques.sort((a, b) => (a.check_date < b.check_date ? -1 : a.check_date > b.check_date ? 1 : a.id - b.id));
  const realSetTimeout = window.setTimeout.bind(window);
  window.setTimeout = (fn, ms, ...rest) => realSetTimeout(fn, [350, 400, 300].includes(ms) ? 0 : ms, ...rest);
  window.App = {
    GetAppInfo: () => Promise.resolve({ version: '1.0.0' }),
    CheckForUpdate: () => new Promise(() => {}),
    ListInvoices: () => Promise.resolve({ success: true, data: invoices.map((r) => ({ ...r })) }),
    ListCheques: () => Promise.resolve({ success: true, data: cheques.map((r) => ({ ...r })) }),
    ListSaleBalances: () => Promise.resolve({ success: true, data: [] }),
  };
}

// Runs in the page at the home screen: times in ms (script, style and layout, forced) of
// entering `page` (a list already fetched), each keystroke, and each of the page's quick filters.
async function measure({ page, rounds, steps }) {
  const now = () => performance.now();
  const layout = () => void document.body.offsetHeight;
  const idle = () => new Promise((r) => setTimeout(r, 0));
  const open = () => (page === 'cheques' ? document.getElementById('home-chq') : document.querySelector('.circle[data-go="invoice"]'));
  const home = async () => {
    document.getElementById('btn-home')?.click();
    for (let i = 0; i < 5 && !open(); i++) await idle();
  };
  for (let i = 0; i < 200 && !open(); i++) await idle(); // the cheque card comes with the first answer
  const out = { enter: [], key: [], group: [], trs: 0 };
  open().click();
  for (let i = 0; i < 10; i++) await idle();
  await home();
  for (let r = 0; r < rounds; r++) {
    const t0 = now();
    open().click();
    layout();
    out.enter.push(now() - t0);
    for (let i = 0; i < 10; i++) await idle(); // the fresh answer draws again
    if (r < rounds - 1) await home();
  }
  while (!document.getElementById('live-filter').oninput) await idle();
  const box = document.getElementById('live-filter');
  for (let r = 0; r < rounds; r++) {
    for (const text of steps) {
      const t0 = now();
      box.value = text;
      box.dispatchEvent(new Event('input'));
      layout();
      out.key.push(now() - t0);
      out.trs = Math.max(out.trs, document.querySelectorAll('tr').length);
      await idle();
    }
  }
  // The band is drawn anew with each choice: each tile is looked up when it is clicked.
  const groups = [...document.querySelectorAll('#chq-groups [data-group]')].map((t) => t.dataset.group);
  for (let r = 0; r < rounds; r++) {
    for (const group of groups) {
      const t0 = now();
      document.querySelector(`#chq-groups [data-group="${group}"]`).click();
      layout();
      out.group.push(now() - t0);
      out.trs = Math.max(out.trs, document.querySelectorAll('tr').length);
      await idle();
    }
  }
  return out;
}

const median = (xs) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const max = (xs) => (xs.length ? Math.max(...xs) : NaN);
const f = (x) => (Number.isFinite(x) ? x.toFixed(1).padStart(7) : '      -');

const port = 20000 + Math.floor(Math.random() * 20000);
const server = await serveDist(dist, port);
const profile = mkdtempSync(join(work, 'chromium-'));
const browser = await launchChromium(profile);
try {
  const results = {};
  for (const page of ['invoice', 'cheques']) {
    const tab = await browser.newPage();
    await tab.setViewportSize({ width: 1360, height: 860 });
    await tab.addInitScript(fakeHost, COUNT);
    await tab.goto(`http://127.0.0.1:${port}/`);
    await tab.waitForSelector('.circles');
    results[page] = await tab.evaluate(measure, { page, rounds: ROUNDS, steps: STEPS });
    await tab.close();
  }
  const [list, cheques] = [results.invoice, results.cheques];
  console.log(`${COUNT} records, headless Chromium, ms (median / worst)`);
  console.log('                      list (baseline)      cheque page       ratio of medians');
  for (const [name, key] of [['enter', 'enter'], ['filter keystroke', 'key']]) {
    console.log(`${name.padEnd(20)} ${f(median(list[key]))} /${f(max(list[key]))}   ${f(median(cheques[key]))} /${f(max(cheques[key]))}   ${(median(cheques[key]) / median(list[key])).toFixed(2)}`);
  }
  console.log(`${'quick filter'.padEnd(20)}                      ${f(median(cheques.group))} /${f(max(cheques.group))}`);
  console.log(`rows in the document at most: list ${list.trs}, cheque page ${cheques.trs}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
