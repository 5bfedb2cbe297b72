// The purchase-invoice list in the real window at COUNT invoices, on a page that asks the server
// for windows (its sign-in listed `windows`) beside the same page holding the whole list (signed
// in by the host alone, so the page knows of no windows: the specified program), run side by
// side on the same books (written with SQL before the server starts, tests/e2e/lib/big-books.mjs):
//   first rows  the click on the home screen's circle until the first rows and the count are
//               drawn (cold: the first open of the run)
//   keystroke   each keystroke of B-1, B-12, B-123, B-1234 in the filter box until its rows and
//               count are drawn (with windows: the pause in the typing, the server's window and
//               the drawing)
//   jump        the scroll box set to five places far apart until the rows in view are drawn
//               (no placeholder left in view)
//   memory      the web process's resident memory after the first open and after twenty (from
//               the home screen each time, each open's fresh list served and read before the
//               next), and the most any sample saw; also the window's processes together
//               (program, web and network processes)
//   node bench/list-windows/measure.mjs BUILD_DIR [COUNT ...]   (default 100000 1000000)
// BENCH_MODES=windows (or whole) runs one side only; BENCH_WHOLE_OPENS=0 leaves out the twenty
// opens of the whole list (at a million they take minutes and gigabytes).
import fs from 'node:fs';
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build-bench');
process.env.TARNEL_BUILD_DIR = build;
const counts = process.argv.slice(3).map(Number);
if (!counts.length) counts.push(100_000, 1_000_000);
const MODES = (process.env.BENCH_MODES || 'whole,windows').split(',');
const OPENS = 20;

const { startApp, TEST_USER, TEST_PASSWORD, sleep } = await import('../../tests/e2e/lib/harness.mjs');
const { bigBooks, bigInvoice } = await import('../../tests/e2e/lib/big-books.mjs');

const fa = (n) => String(n).replace(/\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

// Every process below `root`, by pid: its parent and command line.
function processTree(root) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const below = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 64; p = parent.get(p), n++) if (p === root) return true;
    return false;
  };
  return [...parent.keys()].filter((pid) => pid !== root && below(pid));
}
const rssMiB = (pid) => {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]) / 1024;
  } catch {
    return 0;
  }
};
const cmdline = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
};
// The web process and the window's processes together (what the driver started, the driver aside).
function memory(app) {
  const pids = processTree(app.driver.pid);
  const web = pids.filter((p) => cmdline(p).includes('WebKitWebProcess'));
  return { web: web.reduce((s, p) => s + rssMiB(p), 0), all: pids.reduce((s, p) => s + rssMiB(p), 0) };
}

// Invoices whose number or order number holds `text` (as fillSql writes them), newest first.
function matching(count, text) {
  const needle = text.toLowerCase();
  let n = 0;
  let first = null;
  for (let i = count; i >= 1; i--) {
    if (`b-${i}\u0001o-${i % 1000}\u0001${bigInvoice(i).date}`.includes(needle)) {
      n++;
      first ??= `B-${i}`;
    }
  }
  return { n, first };
}

// In the page: from `act` (a function's text, run at once) until the list shows `count` in its
// badge and `first` in its first row, with no placeholder in view; ms, or -1 after 60 s.
const untilDrawn = (app, act, count, first) =>
  app.execAsync(`const done = arguments[arguments.length - 1];
    const want = ${JSON.stringify(`${fa(count)} مورد`)};
    const first = ${JSON.stringify(first)};
    const t = performance.now();
    const ok = () => {
      const badge = document.getElementById('cnt');
      const row = document.querySelector('#tb tr:not(.spacer):not(.waiting) td');
      return badge && badge.textContent === want && row && (first === null || row.textContent === first) && !document.querySelector('#tb tr.waiting');
    };
    const check = () => {
      if (ok()) { void document.body.offsetHeight; mo.disconnect(); clearTimeout(limit); done(performance.now() - t); return true; }
      return false;
    };
    const mo = new MutationObserver(check);
    mo.observe(document.body, { childList: true, subtree: true, characterData: true });
    const limit = setTimeout(() => { mo.disconnect(); done(-1); }, 60000);
    (${act})();
    check();`);

async function signInThroughPage(app) {
  // Through the receipts' empty list, so the invoice list's first open is still cold.
  await app.waitFor('.home .circle.c2', { timeout: 15_000 });
  await app.click('.circle.c2');
  await app.waitFor('#signin-go', { timeout: 15_000 });
  await app.type('#signin-user', TEST_USER);
  await app.type('#signin-pass', TEST_PASSWORD);
  await app.click('#signin-go');
  await app.waitFor(async () => !(await app.exec('return !!document.querySelector(".signin-overlay")')), { what: 'the sign-in done' });
  await app.click('#go-home');
  await app.waitFor('.home');
}

async function measure(mode, count) {
  const app = await startApp({ books: (data) => bigBooks(data, count), signIn: mode === 'windows' ? false : true });
  const out = { firstRows: NaN, opens: [], keystrokes: [], jumps: [], memFirst: null, memLast: null, memPeak: { web: 0, all: 0 } };
  let sampler;
  try {
    await app.cmd('POST', '/timeouts', { script: 600_000 });
    if (mode === 'windows') await signInThroughPage(app);
    else await app.waitFor('.home .circle.c1', { timeout: 15_000 });
    sampler = setInterval(() => {
      const m = memory(app);
      out.memPeak.web = Math.max(out.memPeak.web, m.web);
      out.memPeak.all = Math.max(out.memPeak.all, m.all);
    }, 100);
    const open = () => untilDrawn(app, `() => document.querySelector('.circle.c1').click()`, count, `B-${count}`);
    out.firstRows = await open();
    await sleep(1000);
    out.memFirst = memory(app);

    for (const text of ['B-1', 'B-12', 'B-123', 'B-1234']) {
      const { n, first } = matching(count, text);
      const act = `() => { const box = document.getElementById('live-filter'); box.value = ${JSON.stringify(text)}; box.dispatchEvent(new Event('input', { bubbles: true })); }`;
      out.keystrokes.push(await untilDrawn(app, act, n, first));
    }
    const clear = `() => { const box = document.getElementById('live-filter'); box.value = ''; box.dispatchEvent(new Event('input', { bubbles: true })); }`;
    await untilDrawn(app, clear, count, `B-${count}`);
    for (const share of [0.37, 0.91, 0.08, 0.63, 0.999]) {
      out.jumps.push(
        await app.execAsync(`const done = arguments[arguments.length - 1];
          const box = document.querySelector('.tbl-wrap');
          const t = performance.now();
          box.scrollTop = (box.scrollHeight - box.clientHeight) * ${share};
          const tick = () => requestAnimationFrame(() => {
            const rows = [...document.querySelectorAll('#tb tr:not(.spacer)')];
            const view = box.getBoundingClientRect();
            const inView = rows.filter((tr) => { const r = tr.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom; });
            if (inView.length > 3 && !inView.some((tr) => tr.classList.contains('waiting'))) done(performance.now() - t);
            else if (performance.now() - t > 60000) done(-1);
            else tick();
          });
          tick();`),
      );
    }

    if (mode === 'windows' || process.env.BENCH_WHOLE_OPENS !== '0') {
      // Each open as a user makes it: its rows drawn (the held ones at once), and its fresh
      // list answered by the server and read by the page before the next.
      const served = () => app.server.log().split('\n').filter((l) => / list_invoices ok 200 /.test(l)).length;
      for (let i = 1; i < OPENS; i++) {
        await app.exec('document.getElementById("btn-home")?.click() ?? document.getElementById("go-home")?.click();');
        await app.waitFor('.home .circle.c1');
        const before = served();
        out.opens.push(await open());
        await app.waitFor(() => served() > before, { timeout: 60_000, what: 'the fresh list served' });
        await sleep(800);
      }
      await sleep(1000);
      out.memLast = memory(app);
    }
  } finally {
    clearInterval(sampler);
    await app.close();
  }
  return out;
}

const f = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');
const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? (a / b).toFixed(2) : 'n/a');
console.log(`list in windows beside the whole list, purchase invoices in the real window (${path.basename(build)})`);
for (const count of counts) {
  const r = {};
  // Side by side: each side's run right after the other's on the same books.
  for (const mode of MODES) {
    try {
      r[mode] = await measure(mode, count);
    } catch (e) {
      console.log(`${mode} at ${count}: not measured (${e.message.split('\n')[0]})`);
    }
  }
  const w = r.windows ?? {};
  const b = r.whole ?? {};
  const goal = count >= 1_000_000 ? 150 : 100;
  console.log(`\n${count.toLocaleString('en')} invoices                 windows      whole   windows/whole   goal`);
  const line = (name, a, z, g) => console.log(`${name.padEnd(26)} ${f(a, 1).padStart(9)} ${f(z, 1).padStart(10)} ${ratio(a, z).padStart(15)}   ${g}`);
  line('first rows, cold, ms', w.firstRows, b.firstRows, `<= ${goal} ms`);
  line('first rows, median of 19', median(w.opens ?? []), median(b.opens ?? []), '');
  line('keystroke, worst, ms', Math.max(...(w.keystrokes ?? [NaN])), Math.max(...(b.keystrokes ?? [NaN])), '<= 150 ms');
  line('keystroke, median, ms', median(w.keystrokes ?? []), median(b.keystrokes ?? []), '');
  line('scroll jump, worst, ms', Math.max(...(w.jumps ?? [NaN])), Math.max(...(b.jumps ?? [NaN])), '<= 100 ms');
  line('scroll jump, median, ms', median(w.jumps ?? []), median(b.jumps ?? []), '');
  line('web process MiB, 1 open', w.memFirst?.web, b.memFirst?.web, '');
  line('web process MiB, 20 opens', w.memLast?.web, b.memLast?.web, '');
  console.log(`${'  20 opens / 1 open'.padEnd(26)} ${ratio(w.memLast?.web, w.memFirst?.web).padStart(9)} ${ratio(b.memLast?.web, b.memFirst?.web).padStart(10)} ${''.padStart(15)}   <= 1.2`);
  line('web process MiB, peak', w.memPeak?.web, b.memPeak?.web, '');
  line("window's processes, peak", w.memPeak?.all, b.memPeak?.all, '< 600 MiB (windows)');
  console.log(`  keystrokes (B-1, B-12, B-123, B-1234) windows: ${(w.keystrokes ?? []).map((x) => f(x, 1)).join(', ')}; whole: ${(b.keystrokes ?? []).map((x) => f(x, 1)).join(', ')}`);
  console.log(`  jumps (37%, 91%, 8%, 63%, 99.9%) windows: ${(w.jumps ?? []).map((x) => f(x, 1)).join(', ')}; whole: ${(b.jumps ?? []).map((x) => f(x, 1)).join(', ')}`);
}
