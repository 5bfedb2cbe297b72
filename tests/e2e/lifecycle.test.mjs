// The window's life cycle outside the happy path, with the program started directly so its
// exit status and standard error can be read: closed while a call waits on a server that
// never answers; a first load that does not finish in time.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { childrenOf, pngPixel, programEnv, programPath, serverPort, sleep, startApp, startXvfb } from './lib/harness.mjs';

let xvfb;
let home;

before(async () => {
  xvfb = await startXvfb();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnel-e2e-life-'));
});

after(async () => {
  await xvfb?.stop();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

function startProgram(args = []) {
  const child = spawn(programPath(), args, { env: programEnv(xvfb.display, home), stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (c) => (child.stderrText += c));
  child.exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  return child;
}

async function exitWithin(child, ms) {
  const timer = sleep(ms).then(() => 'late');
  const r = await Promise.race([child.exited, timer]);
  if (r === 'late') child.kill('SIGKILL');
  return r;
}

test('closing the window while a call waits on the server ends the program cleanly', async () => {
  // A server that takes connections and never answers: the update check made a second after
  // the home screen stays out for its whole time limit.
  const held = [];
  const blackHole = net.createServer((s) => held.push(s));
  blackHole.listen(serverPort(), '127.0.0.1');
  await once(blackHole, 'listening');
  try {
    const program = startProgram();
    const deadline = Date.now() + 20_000;
    while (held.length === 0 && Date.now() < deadline) await sleep(50);
    assert.ok(held.length > 0, 'no call reached the server');
    await sleep(300);
    program.kill('SIGTERM');
    const r = await exitWithin(program, 5_000);
    assert.notEqual(r, 'late', 'the program did not end');
    assert.deepEqual(r, { code: 0, signal: null }, program.stderrText);
    assert.doesNotMatch(program.stderrText, /CRITICAL|Segmentation|Aborted|Error:/);
  } finally {
    for (const s of held) s.destroy();
    blackHole.close();
  }
});

test('a first load that does not finish in time ends the program with the error line', async () => {
  const program = startProgram(['--first-load-limit-ms', '1']);
  const r = await exitWithin(program, 15_000);
  assert.notEqual(r, 'late', 'the program did not end');
  assert.deepEqual(r, { code: 0, signal: null });
  assert.match(program.stderrText, /^Error: the page did not finish loading$/m);
});

test('a web process that dies after start brings the page back once, with a toast', async () => {
  const app = await startApp({ server: false });
  try {
    await app.waitFor('.home', { timeout: 15_000 });
    const program = childrenOf(app.driver.pid).find((p) => p.cmd.startsWith(programPath()));
    assert.ok(program, 'the program was not found under the driver');
    const web = childrenOf(program.pid).find((p) => p.cmd.includes('WebKitWebProcess'));
    assert.ok(web, 'no web process under the program');
    process.kill(web.pid, 'SIGKILL');
    // The driver's session ends with the web process, so the screen is read instead: the home
    // screen drawn again (the first circle's blue) with the error toast at the bottom corner.
    const shown = await app.waitFor(
      async () => {
        const png = await app.screenshotScreen('after-crash');
        const [toast, circle] = [await pngPixel(png, 160, 858), await pngPixel(png, 800, 330)];
        return toast === '#DC2626' && circle === '#4772DA';
      },
      { timeout: 20_000, what: 'the page and its toast after the reload' },
    );
    assert.ok(shown);
    assert.ok(childrenOf(app.driver.pid).some((p) => p.pid === program.pid), 'the program ended');
  } finally {
    await app.close();
  }
});
