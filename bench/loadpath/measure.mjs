// The path a list takes from the server to the screen, stage by stage, with N purchase
// invoices (two lines each) stored on the reference server, beside the same path for an empty
// ledger (the fixed cost of a call) run in the same way:
//   server   list_invoices on the server (its own log: handler and reply written)
//   host     App.ListInvoices in appcall: exchange, reading the reply, the result's JSON text
//   window   window.App.ListInvoices from the page: all of the above, the bridge's hand-over
//            and the page's JSON.parse
//   open     entering the purchase-invoice page from the home screen until its rows and count
//            are drawn (cold: the first entry of the run)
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
    .map((l) => Number(l.match(/ ([\d.]+)ms$/)[1]));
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
    for (let i = 0; i < RUNS; i++) {
      const r = await app.execAsync(`const done = arguments[arguments.length - 1];
        const t = performance.now();
        window.App.ListInvoices({}).then((res) => done([performance.now() - t, (res.data || []).length]));`);
      if (r[1] !== count) throw new Error(`the window saw ${r[1]} invoices, not ${count}`);
      window.push(r[0]);
    }
    // Cold open: the list has never been drawn in this page; time from the click to the drawn
    // rows and the badge's count.
    const open = await app.execAsync(`const done = arguments[arguments.length - 1];
      const want = ${count};
      const t = performance.now();
      const fa = (n) => String(n).replace(/\\d/g, (d) => '۰۱۲۳۴۵۶۷۸۹'[d]);
      const check = () => {
        const rows = document.querySelectorAll('#tb tr').length;
        const badge = document.getElementById('cnt');
        if (rows > 0 && badge && badge.textContent === fa(want) + ' مورد') {
          done([performance.now() - t, rows]);
          return true;
        }
        return false;
      };
      const mo = new MutationObserver(() => { if (check()) mo.disconnect(); });
      mo.observe(document.body, { childList: true, subtree: true, characterData: true });
      document.querySelector('.circle.c1').click();`);
    return { server: median(server), host: median(host), window: median(window), open: open[0], openRows: open[1] };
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
  console.log(`cold open total ${m.open.toFixed(1)} ms (goal <= 300 ms at 10,000)`);
}
