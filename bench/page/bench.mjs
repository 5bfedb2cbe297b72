// See run.sh. Prints sizes against their goal and timings against a baseline page.
import { readdirSync, readFileSync, writeFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const front = resolve(here, '../../frontend');
const { serveDist } = await import(pathToFileURL(join(front, 'scripts/serve.mjs')).href);
const { launchChromium } = await import(pathToFileURL(join(front, 'scripts/chromium.mjs')).href);

const [dist, work] = process.argv.slice(2);
const SIZE_GOAL = 40 * 1024;
const DRAW_GOAL_MS = 10;
const RUNS = 15;

// Sizes: the page's own code, i.e. its scripts and style sheets.
const assets = readdirSync(join(dist, 'assets'));
const own = assets.filter((f) => /\.(js|css)$/.test(f));
let raw = 0;
let gz = 0;
for (const f of own) {
  const body = readFileSync(join(dist, 'assets', f));
  raw += body.length;
  gz += gzipSync(body, { level: 9 }).length;
  console.log(`  ${f.padEnd(36)} ${String(body.length).padStart(7)} B raw ${String(gzipSync(body, { level: 9 }).length).padStart(7)} B gzip`);
}
const kb = (n) => (n / 1024).toFixed(1);
console.log(`own script + style: ${kb(raw)} KB raw, ${kb(gz)} KB gzip; goal < ${kb(SIZE_GOAL)} KB gzip; ratio ${(gz / SIZE_GOAL).toFixed(2)} ${gz < SIZE_GOAL ? 'OK' : 'OVER'}`);

// Baseline: a page of its own that loads one module which draws one block.
const base = join(work, 'baseline');
mkdirSync(join(base, 'assets'), { recursive: true });
writeFileSync(join(base, 'index.html'), '<!DOCTYPE html><html lang="fa" dir="rtl"><head><meta charset="UTF-8"><script type="module" src="/assets/b.js"></script></head><body><div id="app"></div></body></html>');
writeFileSync(join(base, 'assets/b.js'), "document.body.appendChild(document.createElement('div')).id = 'splash';\nsetTimeout(() => { document.getElementById('app').innerHTML = '<header class=\"hdr\">x</header>'; }, 0);\n");

// Runs in the page before its script: a host that answers at once and the splash delays cut
// to zero. Each timer task notes its start; when the header appears, style and layout are
// forced and the time since the start of the task that drew it is kept.
function probe() {
  const SPLASH_DELAYS = new Set([350, 400, 300]);
  const realSetTimeout = window.setTimeout.bind(window);
  window.__marks = {};
  window.setTimeout = (fn, ms, ...rest) =>
    realSetTimeout(() => {
      window.__taskStart = performance.now();
      fn(...rest);
    }, SPLASH_DELAYS.has(ms) ? 0 : ms);
  window.App = {
    GetAppInfo: () => Promise.resolve({ version: '1.0.0' }),
    CheckForUpdate: () => new Promise(() => {}),
  };
  new MutationObserver(() => {
    const m = window.__marks;
    if (!m.start && document.getElementById('splash')) m.start = performance.now();
    if (!m.drawn && document.querySelector('.hdr')) {
      m.dom = performance.now() - window.__taskStart;
      void document.body.offsetHeight;
      m.drawn = performance.now();
      m.task = m.drawn - window.__taskStart;
      requestAnimationFrame(() => realSetTimeout(() => (m.painted = performance.now()), 0));
    }
  }).observe(document, { childList: true, subtree: true });
}

async function measure(browser, port) {
  const samples = [];
  for (let i = 0; i < RUNS; i++) {
    const page = await browser.newPage();
    await page.addInitScript(probe);
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForFunction(() => window.__marks.painted, null, { timeout: 10000 });
    samples.push(await page.evaluate(() => ({ ...window.__marks })));
    await page.close();
  }
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  return {
    best: Math.min(...samples.map((s) => s.dom)),
    task: median(samples.map((s) => s.task)),
    dom: median(samples.map((s) => s.dom)),
    painted: median(samples.map((s) => s.painted - s.drawn + s.task)),
    fromNav: median(samples.map((s) => s.drawn)),
  };
}

const profile = mkdtempSync(join(work, 'chromium-'));
const browser = await launchChromium(profile);
const pagePort = 20000 + Math.floor(Math.random() * 20000);
const basePort = pagePort + 1;
const servers = [await serveDist(resolve(dist), pagePort), await serveDist(base, basePort)];
try {
  const b = await measure(browser, basePort);
  const p = await measure(browser, pagePort);
  const f = (n) => n.toFixed(2).padStart(7);
  console.log(`median of ${RUNS} starts, splash delays removed (ms):`);
  console.log(`                                  page   baseline   ratio`);
  console.log(`  drawing task → shell in DOM    ${f(p.dom)}  ${f(b.dom)}  ${(p.dom / b.dom).toFixed(2)}`);
  console.log(`    (fastest start)              ${f(p.best)}  ${f(b.best)}  ${(p.best / b.best).toFixed(2)}`);
  console.log(`  drawing task → shell laid out  ${f(p.task)}  ${f(b.task)}  ${(p.task / b.task).toFixed(2)}`);
  console.log(`  drawing task → next frame      ${f(p.painted)}  ${f(b.painted)}  ${(p.painted / b.painted).toFixed(2)}`);
  console.log(`  navigation → shell laid out    ${f(p.fromNav)}  ${f(b.fromNav)}  ${(p.fromNav / b.fromNav).toFixed(2)}`);
  // The goal figure: the script's own work to draw the shell (markup, parsing, wiring), from
  // the start of the task that draws it to the shell in the document.
  console.log(`shell drawn: ${p.dom.toFixed(2)} ms median; goal < ${DRAW_GOAL_MS} ms; ratio ${(p.dom / DRAW_GOAL_MS).toFixed(2)} ${p.dom < DRAW_GOAL_MS ? 'OK' : 'OVER'}`);
  console.log(`machine load average: ${(await import('node:os')).loadavg()[0].toFixed(2)} (timings scale with it)`);
} finally {
  await browser.close();
  for (const s of servers) s.close();
  rmSync(profile, { recursive: true, force: true });
}
