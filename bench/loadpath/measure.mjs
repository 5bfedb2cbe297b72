// The path a list takes from the server to the screen, stage by stage, with N purchase
// invoices (two lines each) stored on the reference server, beside the same path for an empty
// ledger (the fixed cost of a call) run in the same way:
//   server   list_invoices on the server (its own log: handler and reply written)
//   host     App.ListInvoices in appcall: exchange, reading the reply, the result's JSON text
//   window   window.App.ListInvoices from the page: all of the above, the bridge's hand-over
//            and the page's JSON.parse (of it, "parse": JSON.parse of the same text alone in the
//            page, and "read as bytes": the same text's UTF-8 bytes decoded and parsed, as the
//            bridge reads a fetched result; the hand-over is what is left after the parse)
//   open     entering the purchase-invoice page from the home screen until its rows and count
//            are drawn (cold: the first entry of the run), with when the result's text reached
//            the page's JSON.parse and when it was parsed
// and then, on that page in the real window: each keystroke of a filter that narrows from every
// row to about a hundred and back (input handled and laid out), scrolling from the top to the
// bottom in 300 steps (each step's redraw and layout, in the frame after the scroll; a jump of
// a box and more at 10,000 rows, as dragging the scroll bar does), then 120 steps of 50 px as a
// mouse wheel scrolls.
//   node bench/loadpath/measure.mjs BUILD_DIR [COUNT ...]      (default 10000)
import { execFile } from 'node:child_process';
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const build = path.resolve(process.argv[2] || 'build');
process.env.TARNEL_BUILD_DIR = build;
const counts = process.argv.slice(3).map(Number);
if (!counts.length) counts.push(10000);
const RUNS = 5;

const { startApp, startServer, TEST_USER, TEST_PASSWORD } = await import('../../tests/e2e/lib/harness.mjs');
const ca = fs.readFileSync(path.join(build, 'test-ca', 'cert.pem'));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function post(port, agent, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(
      { host: '127.0.0.1', port, path: '/accounting/api.php', method: 'POST', ca, agent, headers: { 'content-type': 'application/json' } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8'))));
      },
    );
    req.on('error', reject);
    req.end(JSON.stringify(body));
  });
}

async function seed(port, count) {
  const agent = new https.Agent({ keepAlive: true, maxSockets: 8 });
  const login = await post(port, agent, { action: 'login', data: { username: TEST_USER, password: TEST_PASSWORD } });
  const token = login.data.token;
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const i = next++;
      const r = await post(port, agent, {
        action: 'create_invoice',
        token,
        data: {
          date: `1404/${String((i % 12) + 1).padStart(2, '0')}/${String((i % 28) + 1).padStart(2, '0')}`,
          description: `خرید شمارهٔ ${i}`,
          invoice_no: `INV-${i}`,
          order_no: `SO-${i % 97}`,
          lines: [
            { line_total: 1500, product_name: 'پیچ', quantity: 1.5, unit_price: 1000 },
            { line_total: 250000, product_name: 'مهرهٔ فولادی', quantity: 1, unit_price: 250000 },
          ],
          total_amount: 251500,
          total_qty: 2.5,
        },
      });
      if (!r.success) throw new Error(`seeding failed: ${r.message}`);
    }
  };
  await Promise.all(Array.from({ length: 8 }, worker));
  agent.destroy();
}

// The durations the server logged for its last `n` list_invoices replies.
function serverTimes(server, n) {
  return server
    .log()
    .split('\n')
    .filter((l) => / list_invoices ok 200 /.test(l))
    .slice(-n)
    .map((l) => Number(l.match(/ ([\d.]+)ms user=/)[1]));
}

async function hostTimes(port) {
  const out = await promisify(execFile)(
    path.join(build, 'tools', 'appcall'),
    [
      '--server', `https://127.0.0.1:${port}/accounting/api.php`, '--ca', path.join(build, 'test-ca', 'cert.pem'), '--timings',
      'Login', JSON.stringify([TEST_USER, TEST_PASSWORD]),
      ...Array.from({ length: RUNS }, () => ['ListInvoices', '[{}]']).flat(),
    ],
    { maxBuffer: 1 << 30 },
  );
  return out.stderr.split('\n').filter((l) => l.startsWith('ListInvoices ')).map((l) => Number(l.split(' ')[1]));
}

async function measure(count) {
  // The server of startApp is the one the window reaches; seed it before the page loads a list.
  const app = await startApp();
  try {
    await app.waitFor('.home', { timeout: 20_000 });
    await seed(app.server.port, count);
    const host = await hostTimes(app.server.port);
    const server = serverTimes(app.server, RUNS);
    const window = [];
    const parsed = [];
    const readBytes = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await app.execAsync(`const done = arguments[arguments.length - 1];
        const t = performance.now();
        window.App.ListInvoices({}).then((res) => {
          const took = performance.now() - t;
          const text = JSON.stringify(res);
          const p = performance.now();
          JSON.parse(text);
          const parse = performance.now() - p;
          const bytes = new TextEncoder().encode(text);
          const b = performance.now();
          JSON.parse(new TextDecoder().decode(bytes));
          done([took, (res.data || []).length, parse, performance.now() - b]);
        });`);
      if (r[1] !== count) throw new Error(`the window saw ${r[1]} invoices, not ${count}`);
      window.push(r[0]);
      parsed.push(r[2]);
      readBytes.push(r[3]);
    }
    // Cold open: the list has never been drawn in this page; time from the click to the drawn
    // rows and the badge's count.
    const open = await app.execAsync(`const done = arguments[arguments.length - 1];
      const want = ${count};
      const t = performance.now();
      const fa = (n) => String(n).replace(/\\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
      // When the result's text reaches the page's JSON.parse and when that is done (the bridge
      // looks JSON.parse up at each call): the rest of the cold open is the page's own work.
      const realParse = JSON.parse;
      const parsed = [];
      JSON.parse = function (text, ...rest) {
        const at = performance.now() - t;
        const value = realParse.call(JSON, text, ...rest);
        if (typeof text === 'string' && text.length >= 65536) parsed.push(at, performance.now() - t);
        return value;
      };
      const check = () => {
        const rows = document.querySelectorAll('#tb tr').length;
        const badge = document.getElementById('cnt');
        if (rows > 0 && badge && badge.textContent === fa(want) + ' مورد') {
          JSON.parse = realParse;
          done([performance.now() - t, rows, parsed.slice(-2)]);
          return true;
        }
        return false;
      };
      const mo = new MutationObserver(() => { if (check()) mo.disconnect(); });
      mo.observe(document.body, { childList: true, subtree: true, characterData: true });
      document.querySelector('.circle.c1').click();`);
    const typing = await app.execAsync(`const done = arguments[arguments.length - 1];
      const box = document.getElementById('live-filter');
      const texts = ['I', 'IN', 'INV', 'INV-', 'INV-1', 'INV-12', 'INV-123', 'INV-12', 'INV-1', 'INV-', 'INV', 'IN', 'I', ''];
      const times = [];
      let maxRows = 0;
      for (const t of texts) {
        const t0 = performance.now();
        box.value = t;
        box.dispatchEvent(new Event('input', { bubbles: true }));
        void document.body.offsetHeight;
        times.push(performance.now() - t0);
        maxRows = Math.max(maxRows, document.querySelectorAll('#tb tr').length);
      }
      done([times, maxRows]);`);
    await app.cmd('POST', '/timeouts', { script: 300_000 });
    // One scroll step per frame: each frame's time, from one frame's start to the next, holds
    // the step's redraw and layout (and the wait for the display's next frame).
    const scrolling = await app.execAsync(`const done = arguments[arguments.length - 1];
      const box = document.querySelector('.tbl-wrap');
      const frame = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
      const times = [];
      let maxRows = 0;
      (async () => {
        const steps = 300;
        const end = box.scrollHeight - box.clientHeight;
        // The same frames with nothing to do, as the baseline of the window's own frame cost.
        const idle = [];
        let before = await frame();
        for (let i = 0; i < 60; i++) {
          const now = await frame();
          idle.push(now - before);
          before = now;
        }
        let previous = await frame();
        for (let i = 1; i <= steps && end > 0; i++) {
          box.scrollTop = (end * i) / steps;
          const now = await frame();
          times.push(now - previous);
          previous = now;
          maxRows = Math.max(maxRows, document.querySelectorAll('#tb tr').length);
        }
        if (!times.length) times.push(0);
        const last = [...document.querySelectorAll('#tb tr td:first-child')].map((td) => td.textContent).filter(Boolean).pop();
        // Then as a mouse wheel scrolls: 50 px a frame, from the top, for 120 frames.
        const wheel = [];
        box.scrollTop = 0;
        await frame();
        previous = await frame();
        for (let i = 1; i <= 120; i++) {
          box.scrollTop = i * 50;
          const now = await frame();
          wheel.push(now - previous);
          previous = now;
        }
        done([times, maxRows, last, idle, wheel]);
      })();`);
    return {
      server: median(server), host: median(host), window: median(window), parse: median(parsed), readBytes: median(readBytes), open: open[0], openRows: open[1], openParse: open[2],
      keystroke: Math.max(...typing[0]), typingRows: typing[1],
      scroll: [...scrolling[0]].sort((a, b) => a - b), scrollRows: scrolling[1], lastRow: scrolling[2],
      idleFrame: median(scrolling[3]), wheel: [...scrolling[4]].sort((a, b) => a - b),
    };
  } finally {
    await app.close();
  }
}

const fmt = (x) => x.toFixed(1).padStart(9);
const base = await measure(0);
console.log(`baseline (empty ledger): server ${base.server.toFixed(1)} ms, host ${base.host.toFixed(1)} ms, window ${base.window.toFixed(1)} ms, open ${base.open.toFixed(1)} ms`);
for (const count of counts) {
  const m = await measure(count);
  console.log(`\n${count} invoices (medians of ${RUNS}; open is one cold entry, ${m.openRows} rows in the document)`);
  console.log('stage        ms   empty ms    ratio   stage alone');
  let prev = 0;
  for (const k of ['server', 'host', 'window', 'open']) {
    const alone = k === 'open' ? m.open - m.window : m[k] - prev;
    console.log(`${k.padEnd(7)}${fmt(m[k])} ${fmt(base[k])} ${fmt(m[k] / Math.max(base[k], 0.1))} ${fmt(alone)}`);
    if (k !== 'open') prev = m[k];
  }
  console.log(`of the window stage alone, the page's JSON.parse ${m.parse.toFixed(1)} ms (read from bytes ${m.readBytes.toFixed(1)} ms), the bridge's hand-over ${(m.window - m.host - m.parse).toFixed(1)} ms`);
  const [arrived, parsedAt] = m.openParse;
  const inside = arrived === undefined ? '' : ` (the result's text at the page's JSON.parse after ${arrived.toFixed(1)} ms, parsed after ${parsedAt.toFixed(1)}, drawn ${(m.open - parsedAt).toFixed(1)} ms later)`;
  console.log(`cold open total ${m.open.toFixed(1)} ms${inside} (goals: 150 ms at 10,000, 1,000 ms at 100,000)`);
  const at = (xs, p) => xs[Math.min(xs.length - 1, Math.floor(xs.length * p))].toFixed(1);
  const q = (p) => at(m.scroll, p);
  console.log(`slowest filter keystroke ${m.keystroke.toFixed(1)} ms (at most ${m.typingRows} rows in the document)`);
  console.log(`scroll frames: median ${q(0.5)} ms, 95th ${q(0.95)} ms, worst ${q(1)} ms (the frame clock included; at most ${m.scrollRows} rows in the document; last row ${m.lastRow}); idle frames beside it: median ${m.idleFrame.toFixed(1)} ms`);
  console.log(`wheel frames (50 px each): median ${at(m.wheel, 0.5)} ms, 95th ${at(m.wheel, 0.95)} ms, worst ${at(m.wheel, 1)} ms; idle frames median ${m.idleFrame.toFixed(1)} ms`);
}
