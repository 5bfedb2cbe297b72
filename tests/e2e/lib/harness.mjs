// End-to-end harness: the real program under Xvfb, driven through WebKitWebDriver, against
// the reference server with a fresh database. Node 20 only (fetch speaks WebDriver's HTTP).
//
//   import { startApp } from './lib/harness.mjs';
//   const app = await startApp();            // Xvfb + server + driver + window
//   await app.waitFor('.home');              // CSS selector, or a function returning truthy
//   await app.click('.circle.c1');
//   await app.close();
//
// The build folder is $TARNEL_BUILD_DIR (default "build"). The server listens on the port
// that the build's server address names (18443 for ./dev test), so test files run one after
// another (node --test --test-concurrency=1).
import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(repoRoot, process.env.TARNEL_BUILD_DIR || 'build');
export const shotsDir = path.join(buildDir, 'e2e-shots');

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const children = new Set();

// Children must not outlive a test run that fails half-way or is interrupted.
function killChildren() {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
}
process.on('exit', killChildren);
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(sig, () => {
    killChildren();
    process.exit(130);
  });
}

function firstExisting(...candidates) {
  return candidates.find((p) => fs.existsSync(p));
}

// The processes whose parent is `pid`, with their command lines.
export function childrenOf(pid) {
  const out = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push({ pid: Number(d), cmd: fs.readFileSync(`/proc/${d}/cmdline`, 'utf8') });
    } catch {
      /* gone */
    }
  }
  return out;
}

export function programPath() {
  const p = firstExisting(path.join(buildDir, 'tarnel-accounting'), path.join(buildDir, 'src', 'tarnel-accounting'));
  if (!p) throw new Error(`tarnel-accounting is not built in ${buildDir}`);
  return p;
}

export function serverPath() {
  const p = firstExisting(path.join(buildDir, 'server', 'accounting-server'), path.join(buildDir, 'accounting-server'));
  if (!p) throw new Error(`accounting-server is not built in ${buildDir}`);
  return p;
}

// The port the program was built to reach, read from the build's own settings.
export function serverPort() {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const m = cache.match(/^TARNEL_SERVER_URL:[A-Z]+=https:\/\/[^/:]+:(\d+)\//m);
  return m ? Number(m[1]) : 18443;
}

function start(cmd, args, options = {}) {
  const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], detached: true, ...options });
  children.add(child);
  child.output = '';
  const keep = (chunk) => {
    child.output += chunk.toString();
    if (child.output.length > 200_000) child.output = child.output.slice(-100_000);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  child.on('exit', () => children.delete(child));
  return child;
}

async function stop(child, signal = 'SIGTERM', graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  try {
    process.kill(-child.pid, signal);
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }, graceMs);
  await exited;
  clearTimeout(timer);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, fn, timeoutMs = 10_000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(intervalMs);
  }
}

export async function freePort() {
  const srv = net.createServer();
  srv.listen(0, '127.0.0.1');
  await once(srv, 'listening');
  const { port } = srv.address();
  srv.close();
  await once(srv, 'close');
  return port;
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

// Xvfb picks a free display itself and tells us which (-displayfd).
export async function startXvfb({ width = 1600, height = 1000 } = {}) {
  const child = start('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp']);
  const display = await until('Xvfb', () => {
    if (child.exitCode !== null) throw new Error(`Xvfb exited: ${child.output}`);
    const m = child.output.match(/^(\d+)\s*$/m);
    return m ? `:${m[1]}` : null;
  });
  return { display, child, stop: () => stop(child) };
}

// The user every test server has; startApp signs the window in as this user unless told not to.
export const TEST_USER = 'tester';
export const TEST_PASSWORD = 'e2e pass 2468';

export function addUser(data, name, password) {
  return new Promise((resolve, reject) => {
    const child = spawn(serverPath(), ['--data', data, '--add-user', name], { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (c) => (err += c));
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`--add-user failed: ${err}`))));
    child.stdin.end(`${password}\n`);
  });
}

// The reference server with a fresh data folder holding the build's test certificate and the
// test user. `host` is the address it listens on (0.0.0.0 to reach it as 127.0.0.2 as well);
// `books(data)`, when given, fills the books in the data folder before the server starts.
export async function startServer({ port = serverPort(), manifest, host = '127.0.0.1', downloads, extraArgs = [], books } = {}) {
  if (await portOpen(port)) throw new Error(`port ${port} is already taken; is another test run going?`);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-server-'));
  for (const f of ['cert.pem', 'key.pem']) {
    const from = path.join(buildDir, 'test-ca', f);
    if (fs.existsSync(from)) fs.copyFileSync(from, path.join(data, f));
  }
  fs.chmodSync(data, 0o700);
  await addUser(data, TEST_USER, TEST_PASSWORD);
  if (books) await books(data);
  const args = ['--listen', `${host}:${port}`, '--data', data];
  let manifestPath;
  if (manifest !== undefined) {
    manifestPath = path.join(data, 'manifest.json');
    fs.writeFileSync(manifestPath, typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
    args.push('--manifest', manifestPath);
  }
  if (downloads !== undefined) args.push('--downloads', downloads);
  args.push(...extraArgs);
  const child = start(serverPath(), args);
  await until('the accounting server', async () => {
    if (child.exitCode !== null) throw new Error(`server exited: ${child.output}`);
    return portOpen(port);
  });
  return {
    port,
    data,
    manifestPath,
    child,
    log: () => child.output,
    stop: async () => {
      await stop(child);
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

export async function wd(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: body ? { 'content-type': 'application/json' } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) {
    const v = json.value || {};
    const err = new Error(`WebDriver ${method} ${route}: ${v.error || res.status} ${v.message || ''}`.trim());
    err.code = v.error;
    throw err;
  }
  return json.value;
}

// The program's environment: the display, and its data, cache, configuration and runtime
// folders under `home`, so a test leaves nothing in the user's own.
export function programEnv(display, home, extra = {}) {
  const env = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: '1',
    ...extra,
  };
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Everything one test needs: Xvfb, the server, WebKitWebDriver and a session on the program,
// signed in as the test user.
// Options: { server: false } to run without the server, or { server } one from startServer
//          that the caller stops, { home } a home folder the caller made and removes (a second
//          start of the program on the same one), { manifest } for the update file,
//          { env } extra environment for the program, { signIn: false } to start signed out,
//          { signIn: 'page' } to sign in through the page's own dialog (the first list asks for
//          it), so the page reads what the server offers from the answer, and start again home,
//          { host } the server's listening address, { downloads } the folder it publishes,
//          { binary } another copy of the program to run, { screen } the X screen's
//          { width, height }, { books(data) } to fill the server's books before it starts.
export async function startApp(options = {}) {
  const cleanups = [];
  const cleanup = async () => {
    while (cleanups.length) {
      try {
        await cleanups.pop()();
      } catch {
        /* keep tearing down */
      }
    }
  };
  try {
    const xvfb = await startXvfb(options.screen);
    cleanups.push(xvfb.stop);
    // A server or home given by the caller outlives this program: the caller stops it.
    let server = options.server && typeof options.server === 'object' ? options.server : null;
    if (!server && options.server !== false) {
      server = await startServer({ manifest: options.manifest, host: options.host, downloads: options.downloads, books: options.books });
      cleanups.push(server.stop);
    }
    let home = options.home;
    if (!home) {
      home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-home-'));
      cleanups.push(async () => fs.rmSync(home, { recursive: true, force: true }));
    }

    const port = await freePort();
    const env = programEnv(xvfb.display, home, options.env);
    const driver = start('WebKitWebDriver', [`--port=${port}`], { env });
    cleanups.push(() => stop(driver));
    const base = `http://127.0.0.1:${port}`;
    await until('WebKitWebDriver', async () => {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.output}`);
      const s = await wd(base, 'GET', '/status');
      return s && s.ready !== false;
    });
    const started = Date.now();
    const session = await wd(base, 'POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: options.binary || programPath(), args: ['--automation'] } },
      },
    });
    const sid = session.sessionId;
    cleanups.push(() => wd(base, 'DELETE', `/session/${sid}`));
    const app = new App(base, sid, { xvfb, server, driver, home, started, cleanup });
    if (server && options.signIn === 'page') {
      await app.waitFor('.home .circle.c1', { timeout: 15_000 });
      await app.click('.circle.c1');
      await app.waitFor('#signin-go', { timeout: 15_000 });
      await app.type('#signin-user', TEST_USER);
      await app.type('#signin-pass', TEST_PASSWORD);
      await app.click('#signin-go');
      await app.waitFor(async () => !(await app.exec('return !!document.querySelector(".signin-overlay")')), { what: 'the sign-in done' });
      await app.click('#go-home');
      await app.waitFor('.home');
    } else if (server && options.signIn !== false) {
      // Through the host, as the sign-in dialog would: the page never sees the dialog, nor
      // what the server offers (signIn: 'page' for that).
      await app.waitFor(() => app.exec('return typeof window.App?.Login === "function"'), { what: 'window.App' });
      const r = await app.settle(`window.App.Login(${JSON.stringify(TEST_USER)}, ${JSON.stringify(TEST_PASSWORD)})`);
      if (!r.ok || !r.value?.success) throw new Error(`sign-in failed: ${JSON.stringify(r)}`);
    }
    return app;
  } catch (e) {
    await cleanup();
    throw e;
  }
}

export class App {
  constructor(base, sid, parts) {
    this.base = base;
    this.sid = sid;
    Object.assign(this, parts);
  }

  cmd(method, route, body) {
    return wd(this.base, method, `/session/${this.sid}${route}`, body);
  }

  // Runs `script` (a function body; `arguments` holds `args`) in the page and returns its value.
  exec(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Like exec, but the script ends by calling arguments[arguments.length - 1](value).
  execAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Awaits a promise made by `expr` (an expression) in the page; resolves to
  // {ok: true, value} or {ok: false, error} so rejections can be asserted on.
  settle(expr) {
    return this.execAsync(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${expr})).then(
         (value) => done({ ok: true, value }),
         (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
    );
  }

  async find(css) {
    const el = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return el[ELEMENT];
  }

  async findAll(css) {
    const els = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return els.map((e) => e[ELEMENT]);
  }

  async click(css) {
    const id = await this.waitFor(() => this.find(css), { what: css });
    await this.cmd('POST', `/element/${id}/click`, {});
  }

  async type(css, text) {
    const id = await this.waitFor(() => this.find(css), { what: css });
    await this.cmd('POST', `/element/${id}/value`, { text: String(text) });
  }

  async clear(css) {
    const id = await this.find(css);
    await this.cmd('POST', `/element/${id}/clear`, {});
  }

  async text(css) {
    const id = await this.find(css);
    return this.cmd('GET', `/element/${id}/text`);
  }

  // Waits for a CSS selector to match, or for `fn` to return a truthy value (returned).
  waitFor(target, { timeout = 10_000, what } = {}) {
    const fn = typeof target === 'string' ? () => this.find(target) : target;
    return until(what || String(target), fn, timeout, 50);
  }

  url() {
    return this.cmd('GET', '/url');
  }

  // PNG of the web view through WebDriver; saved under <build>/e2e-shots when `name` is given.
  async screenshot(name) {
    const png = Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    if (name) {
      fs.mkdirSync(shotsDir, { recursive: true });
      fs.writeFileSync(path.join(shotsDir, `${name}.png`), png);
    }
    return png;
  }

  // PNG of the whole X screen (window and its background included), via ImageMagick's import;
  // saved as <build>/e2e-shots/<name>.png.
  screenshotScreen(name) {
    fs.mkdirSync(shotsDir, { recursive: true });
    const file = path.join(shotsDir, `${name}.png`);
    return new Promise((resolve, reject) =>
      execFile('import', ['-display', this.xvfb.display, '-window', 'root', `png24:${file}`], (err) =>
        err ? reject(err) : resolve(fs.readFileSync(file)),
      ),
    );
  }

  close() {
    return this.cleanup();
  }
}

// Reads one pixel of an 8-bit RGB/RGBA, non-interlaced PNG (what WebKit and import write).
export async function pngPixel(png, x, y) {
  const zlib = await import('node:zlib');
  let pos = 8;
  let width = 0;
  let height = 0;
  let colorType = 0;
  const idat = [];
  while (pos < png.length) {
    const len = png.readUInt32BE(pos);
    const type = png.toString('latin1', pos + 4, pos + 8);
    const data = png.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('only 8-bit non-interlaced PNG');
      colorType = data[9];
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const bpp = colorType === 6 ? 4 : colorType === 2 ? 3 : 0;
  if (!bpp) throw new Error(`PNG colour type ${colorType} not handled`);
  if (x >= width || y >= height) throw new Error('pixel outside the image');
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  let prev = Buffer.alloc(stride);
  let row;
  for (let r = 0; r <= y; r++) {
    const filter = raw[r * (stride + 1)];
    const line = raw.subarray(r * (stride + 1) + 1, (r + 1) * (stride + 1));
    row = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = prev[i];
      const c = i >= bpp ? prev[i - bpp] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = v & 0xff;
    }
    prev = row;
  }
  const o = x * bpp;
  const hex = (n) => n.toString(16).padStart(2, '0');
  return `#${hex(row[o])}${hex(row[o + 1])}${hex(row[o + 2])}`.toUpperCase();
}

// Another desk on the same server: appcall signs in as `user` and runs the calls in order, each
// [operation, arguments]; the results, one per call (the sign-in's is checked, not returned).
export async function otherDesk(app, [user, password], ...calls) {
  const url = `https://127.0.0.1:${app.server.port}/accounting/api.php`;
  const args = ['--server', url, '--ca', path.join(buildDir, 'test-ca', 'cert.pem'), 'Login', JSON.stringify([user, password])];
  for (const [op, callArgs] of calls) args.push(op, JSON.stringify(callArgs));
  const { stdout } = await promisify(execFile)(path.join(buildDir, 'tools', 'appcall'), args);
  const [login, ...results] = stdout.trim().split('\n').map((l) => JSON.parse(l));
  if (login.success !== true) throw new Error(`the other desk could not sign in: ${JSON.stringify(login)}`);
  return results;
}
