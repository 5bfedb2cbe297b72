// Window benchmark: start-up time, memory and bridge round trip of the program against a
// bare WebKitGTK window that shows the same embedded page (bench/window/bare_window.cpp).
//   node bench/window/measure.mjs BUILD_DIR [RUNS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sleep, startXvfb } from '../../tests/e2e/lib/harness.mjs';

const build = path.resolve(process.argv[2] || 'build');
const runs = Number(process.argv[3] || 5);
const RSS_AT_MS = 5000;

const variants = [
  { name: 'bare', bin: path.join(build, 'bench/window/bare-window'), args: [] },
  { name: 'bare+hw-never', bin: path.join(build, 'bench/window/bare-window'), args: ['--hw-never'] },
  { name: 'bare+doc-cache', bin: path.join(build, 'bench/window/bare-window'), args: ['--doc-viewer'] },
  { name: 'bare+tuned', bin: path.join(build, 'bench/window/bare-window'), args: ['--tuned'] },
  { name: 'program', bin: path.join(build, 'tarnel-accounting'), args: ['--timing-marks'], bridge: true },
];
for (const v of variants) if (!fs.existsSync(v.bin)) throw new Error(`${v.bin} is not built`);
// BENCH_ONLY=program (comma-separated names) runs a subset, e.g. to look at one figure again.
if (process.env.BENCH_ONLY) {
  const keep = new Set(process.env.BENCH_ONLY.split(','));
  variants.splice(0, variants.length, ...variants.filter((v) => keep.has(v.name)));
}

// Resident memory of a process and every process below it (the web engine's helpers).
function treeRssKiB(root) {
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
  const inTree = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 64; p = parent.get(p), n++) if (p === root) return true;
    return false;
  };
  let total = 0;
  for (const pid of parent.keys()) {
    if (!inTree(pid)) continue;
    try {
      const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
      if (m) total += Number(m[1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

async function runOnce(v, display) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-bench-'));
  const env = { ...process.env, DISPLAY: display, XDG_DATA_HOME: home, XDG_CACHE_HOME: home, NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
  const t0 = Date.now();
  const child = spawn(v.bin, v.args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  const marks = {};
  let buf = '';
  child.stderr.on('data', (c) => {
    buf += c;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      if (line.startsWith('mark ')) {
        const m = JSON.parse(line.slice(5));
        marks[m.mark] = m;
      }
    }
  });
  await sleep(RSS_AT_MS - (Date.now() - t0));
  const rss = treeRssKiB(child.pid);
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline && !(marks['home-drawn'] && (!v.bridge || marks['bridge-host']))) await sleep(50);
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    /* gone */
  }
  await sleep(300);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* gone */
  }
  fs.rmSync(home, { recursive: true, force: true });
  return {
    firstScript: marks['first-script'] ? marks['first-script'].at - t0 : NaN,
    home: marks['home-drawn'] ? marks['home-drawn'].at - t0 : NaN,
    rssMiB: rss / 1024,
    bridge: marks['bridge-host'] && { ...marks['bridge-host'], mean: marks.bridge.mean },
  };
}

const median = (xs) => {
  const s = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const xvfb = await startXvfb();
const results = Object.fromEntries(variants.map((v) => [v.name, []]));
try {
  // Interleaved, so a busy moment of the machine does not fall on one variant only.
  for (let r = 0; r < runs; r++) for (const v of variants) results[v.name].push(await runOnce(v, xvfb.display));
} finally {
  await xvfb.stop();
}

const summary = {};
for (const v of variants) {
  const rs = results[v.name];
  summary[v.name] = {
    firstScript: median(rs.map((x) => x.firstScript)),
    home: median(rs.map((x) => x.home)),
    rssMiB: median(rs.map((x) => x.rssMiB)),
  };
}
const f = (x, d = 0) => (Number.isNaN(x) ? 'n/a' : x.toFixed(d));
console.log(`window benchmark, medians of ${runs} runs under Xvfb (times from process start)`);
console.log(`${'variant'.padEnd(16)} first script ms   home drawn ms   RSS at 5 s MiB`);
for (const v of variants) {
  const s = summary[v.name];
  console.log(`${v.name.padEnd(16)} ${f(s.firstScript).padStart(15)} ${f(s.home).padStart(15)} ${f(s.rssMiB).padStart(16)}`);
}
const ratio = (a, b, key) => (summary[a] && summary[b] ? f(summary[a][key] / summary[b][key], 2) : 'n/a');
console.log(`program / bare:        first script ${ratio('program', 'bare', 'firstScript')}x, home ${ratio('program', 'bare', 'home')}x, memory ${ratio('program', 'bare', 'rssMiB')}x   (goal <= 1.15x)`);
console.log(`program / bare+tuned:  first script ${ratio('program', 'bare+tuned', 'firstScript')}x, home ${ratio('program', 'bare+tuned', 'home')}x, memory ${ratio('program', 'bare+tuned', 'rssMiB')}x   (cost of the host alone)`);
for (const v of ['bare+hw-never', 'bare+doc-cache', 'bare+tuned']) {
  console.log(`${(v + ' / bare:').padEnd(22)} first script ${ratio(v, 'bare', 'firstScript')}x, home ${ratio(v, 'bare', 'home')}x, memory ${ratio(v, 'bare', 'rssMiB')}x   (engine settings)`);
}
const bridges = results.program.map((x) => x.bridge).filter(Boolean);
if (bridges.length) {
  console.log(
    `bridge round trip (FormatRial, 1000 sequential calls, timed between arrivals at the host): median ${f(median(bridges.map((b) => b.median)), 3)} ms, ` +
      `p99 ${f(median(bridges.map((b) => b.p99)), 3)} ms, mean ${f(median(bridges.map((b) => b.mean)), 3)} ms   (goal median <= 1 ms)`,
  );
} else {
  console.log('bridge round trip: no result');
}
