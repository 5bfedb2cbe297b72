// See run.sh. Prints the list timings of the page beside a baseline renderer, and the goals.
import { mkdtempSync, rmSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const front = resolve(here, '../../frontend');
const { serveDist } = await import(pathToFileURL(join(front, 'scripts/serve.mjs')).href);
const { launchChromium } = await import(pathToFileURL(join(front, 'scripts/chromium.mjs')).href);

const [dist, work] = process.argv.slice(2);
const COUNT = 10000;
const ROUNDS = 5;
const NARROW_GOAL_MS = 16;
const FULL_GOAL_MS = 150;
// Typing "inv-12" letter by letter, then clearing it: every invoice number starts with INV-,
// so the first four keystrokes match all 10,000 rows, "inv-1" 1,111 and "inv-12" 111.
const STEPS = ['i', 'in', 'inv', 'inv-', 'inv-1', 'inv-12', ''];
const NARROW = 'inv-12';

// Runs in the page before its script: 10,000 purchase invoices behind ListInvoices, and the
// splash delays cut to zero so the home screen comes at once.
function fakeHost(count) {
  const pad = (n) => String(n).padStart(2, '0');
  const list = [];
  for (let i = 0; i < count; i++) {
    list.push({
      id: i + 1,
      invoice_no: `INV-${i}`,
      order_no: i % 3 ? `SO-${(i * 7) % 9973}` : '',
      date: `140${3 + (i % 2)}/${pad(1 + (i % 12))}/${pad(1 + (i % 29))}`,
      total_amount: ((i * 7919) % 100000) * 1000,
      description: '',
    });
  }
  window.__list = list;
  const realSetTimeout = window.setTimeout.bind(window);
  window.setTimeout = (fn, ms, ...rest) => realSetTimeout(fn, [350, 400, 300].includes(ms) ? 0 : ms, ...rest);
  window.App = {
    GetAppInfo: () => Promise.resolve({ version: '1.0.0' }),
    CheckForUpdate: () => new Promise(() => {}),
    ListInvoices: () => Promise.resolve({ success: true, data: list }),
  };
}

// Runs in the page at the home screen. Times (ms, script + style + layout, forced):
// entering the purchase-invoice page until all rows are laid out, each keystroke of STEPS
// through the live filter box, and the same keystrokes drawn by the baseline renderer.
async function measureInPage({ rounds, steps, count }) {
  const now = () => performance.now();
  const layout = () => void document.body.offsetHeight;
  const idle = () => new Promise((r) => setTimeout(r, 0));
  const rows = () => document.getElementById('tb').querySelectorAll('tr').length;
  const out = { enter: [], page: {}, script: {}, base: {}, rows: {} };

  for (let r = 0; r < rounds; r++) {
    document.getElementById('btn-home')?.click();
    await idle();
    const drawn = new Promise((resolve) => {
      const mo = new MutationObserver(() => {
        const tb = document.getElementById('tb');
        if (tb && tb.querySelectorAll('tr').length >= count) {
          layout();
          mo.disconnect();
          resolve(now());
        }
      });
      mo.observe(document.getElementById('app'), { childList: true, subtree: true });
    });
    const t0 = now();
    document.querySelector('.circle[data-go="invoice"]').click();
    out.enter.push((await drawn) - t0);
    // The fresh reply draws again; let it land before the next round.
    await idle();
    await idle();
  }
  // The filter box is wired once the load has finished.
  while (!document.getElementById('live-filter').oninput) await idle();

  const box = document.getElementById('live-filter');
  for (let r = 0; r < rounds; r++) {
    for (const text of steps) {
      const t0 = now();
      box.value = text;
      box.dispatchEvent(new Event('input'));
      const t1 = now();
      layout();
      (out.page[text] ||= []).push(now() - t0);
      (out.script[text] ||= []).push(t1 - t0);
      out.rows[text] = rows();
      await idle();
    }
  }

  // Baseline: the same cells, built element by element into the live table body, one
  // listener per button, and the fields lower-cased afresh at every keystroke.
  const list = window.__list;
  const persian = (s) => String(s).replace(/[0-9]/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
  const amount = (n) => persian(String(Math.round(Number(n) || 0)).replace(/\B(?=(\d{3})+(?!\d))/g, ','));
  const sample = document.querySelector('#tb .actions');
  const editSvg = sample.children[0].innerHTML;
  const delSvg = sample.children[1].innerHTML;
  const noop = () => {};
  const cell = (tr, text, cls) => {
    const td = document.createElement('td');
    if (cls) td.className = cls;
    td.textContent = text;
    tr.appendChild(td);
    return td;
  };
  const button = (cls, act, id, title, svg) => {
    const b = document.createElement('button');
    b.className = cls;
    b.dataset.act = act;
    b.dataset.e = 'invoice';
    b.dataset.id = id;
    b.title = title;
    b.innerHTML = svg;
    b.addEventListener('click', noop);
    return b;
  };
  const baseline = (text) => {
    const q = text.toLowerCase();
    const shown = q
      ? list.filter((x) => [x.invoice_no, x.order_no, x.date].some((v) => String(v || '').toLowerCase().includes(q)))
      : list;
    const tb = document.getElementById('tb');
    tb.textContent = '';
    for (const x of shown) {
      const tr = document.createElement('tr');
      const b = document.createElement('b');
      b.textContent = x.invoice_no || '—';
      cell(tr, '').appendChild(b);
      cell(tr, x.date || '—');
      cell(tr, x.order_no || '—');
      cell(tr, amount(x.total_amount), 'num');
      const actions = document.createElement('div');
      actions.className = 'actions';
      actions.append(
        button('btn btn-g btn-icon btn-s', 'edit', x.id, 'ویرایش', editSvg),
        button('btn btn-d btn-icon btn-s', 'del', x.id, 'حذف', delSvg),
      );
      cell(tr, '').appendChild(actions);
      tb.appendChild(tr);
    }
    document.getElementById('cnt').textContent = `${persian(shown.length)} مورد`;
  };
  // The floor: the same number of rows as five plain text cells, no buttons, no icons.
  const plain = list.map((x) => `<tr><td>${x.invoice_no}</td><td>${x.date}</td><td>${x.order_no}</td><td>${amount(x.total_amount)}</td><td>-</td></tr>`).join('');
  out.plain = [];
  for (let r = 0; r < rounds; r++) {
    const tb = document.getElementById('tb');
    tb.textContent = '';
    layout();
    await idle();
    const t0 = now();
    tb.innerHTML = plain;
    layout();
    out.plain.push(now() - t0);
    await idle();
  }
  for (let r = 0; r < rounds; r++) {
    for (const text of steps) {
      const t0 = now();
      baseline(text);
      layout();
      (out.base[text] ||= []).push(now() - t0);
      await idle();
    }
  }
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f = (n) => n.toFixed(1).padStart(8);

function report(engine, m) {
  console.log(`${engine}: ${COUNT} cached purchase invoices, median of ${ROUNDS} (ms, script + style + layout)`);
  console.log('  keystroke        rows  page script  page all  baseline   ratio');
  for (const text of STEPS) {
    const p = median(m.page[text]);
    const b = median(m.base[text]);
    console.log(`  ${JSON.stringify(text).padEnd(12)} ${String(m.rows[text]).padStart(8)} ${f(median(m.script[text])).padStart(12)} ${f(p)} ${f(b)} ${(p / b).toFixed(2).padStart(7)}`);
  }
  const enter = median(m.enter);
  const narrow = median(m.page[NARROW]);
  const full = Math.max(...STEPS.filter((t) => m.rows[t] >= COUNT).map((t) => median(m.page[t])));
  console.log(`  entering the page (shell + all rows): ${enter.toFixed(1)} ms`);
  const plain = median(m.plain);
  console.log(`  floor, ${COUNT} rows of plain text cells: ${plain.toFixed(1)} ms; full draw / floor ${(full / plain).toFixed(2)}`);
  console.log(`  keystroke to ${m.rows[NARROW]} rows: ${narrow.toFixed(1)} ms; goal <= ${NARROW_GOAL_MS} ms ${narrow <= NARROW_GOAL_MS ? 'OK' : 'OVER'}`);
  console.log(`  draw of all rows (slowest full keystroke): ${full.toFixed(1)} ms; goal <= ${FULL_GOAL_MS} ms ${full <= FULL_GOAL_MS ? 'OK' : 'OVER'}`);
  console.log(`  entering the page: goal <= ${FULL_GOAL_MS} ms ${enter <= FULL_GOAL_MS ? 'OK' : 'OVER'}`);
}

async function chromiumRun() {
  const profile = mkdtempSync(join(work, 'chromium-'));
  const browser = await launchChromium(profile);
  const port = 20000 + Math.floor(Math.random() * 20000);
  const server = await serveDist(resolve(dist), port);
  try {
    const page = await browser.newPage();
    await page.addInitScript(fakeHost, COUNT);
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForSelector('.circle[data-go="invoice"]', { timeout: 15000 });
    const m = await page.evaluate(measureInPage, { rounds: ROUNDS, steps: STEPS, count: COUNT });
    report('Chromium (headless)', m);
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

await chromiumRun();

// WebKitGTK: the engine's MiniBrowser through WebKitWebDriver.
const { webkitRun } = await import(pathToFileURL(join(here, 'webkit.mjs')).href);
const wk = await webkitRun({ dist: resolve(dist), work, serveDist, fakeHost, measureInPage, count: COUNT, rounds: ROUNDS, steps: STEPS });
if (wk?.error) console.log(`WebKitGTK: failed: ${wk.error}`);
else if (wk) report('WebKitGTK (MiniBrowser)', wk);
