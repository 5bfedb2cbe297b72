// The update notice through the real window, against the reference server's manifest.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { sleep, startApp } from './lib/harness.mjs';

let app;
after(() => app?.close());

// Records, in page time, when the home screen and the notice first appear. Installed while
// the splash is still up, so the home screen's drawing is seen as it happens.
const WATCH = `
  const seen = (window.__updWatch = { home: null, notice: null, installedLate: false });
  const look = () => {
    const t = performance.now();
    if (seen.home === null && document.querySelector('.home')) seen.home = t;
    if (seen.notice === null && document.querySelector('#modals .overlay')) seen.notice = t;
  };
  if (document.querySelector('.home')) seen.installedLate = true;
  look();
  new MutationObserver(look).observe(document.documentElement, { childList: true, subtree: true });
`;

async function watchedStart(manifest) {
  app = await startApp({ manifest });
  await app.exec(WATCH);
  await app.waitFor('.home');
}

test('a newer mandatory version: the notice comes about a second after the home screen', async (t) => {
  await watchedStart({ version: '1.0.7', mandatory: true, changelog: 'x', download_url: 'https://h/x.exe' });
  await app.waitFor('#modals .overlay .modal.sm', { timeout: 10_000 });
  const seen = await app.exec('return window.__updWatch;');
  assert.equal(seen.installedLate, false, 'the watcher was installed after the home screen');
  const delay = seen.notice - seen.home;
  t.diagnostic(`notice ${Math.round(delay)} ms after the home screen`);
  assert.ok(delay >= 950 && delay < 5000, `notice ${Math.round(delay)} ms after the home screen`);

  assert.equal(await app.text('#modals .modal-h'), 'بروزرسانی موجود است');
  const body = await app.text('#modals .modal-b');
  assert.match(body, /نسخه فعلی: 1\.0\.0/);
  assert.match(body, /نسخه جدید: 1\.0\.7/);
  // Mandatory: no way to postpone.
  assert.deepEqual(await app.exec('return [...document.querySelectorAll("#modals button")].map((b) => b.id);'), [
    'upd',
  ]);
  await app.click('#upd');
  await app.waitFor(() => app.exec('return !document.querySelector("#modals .overlay");'));
  const toasts = await app.exec('return [...document.querySelectorAll(".toast")].map((t) => t.textContent);');
  assert.deepEqual(toasts, ['دانلود آغاز شد...']);
  await app.close();
  app = undefined;
});

test('the same version: the manifest is read and nothing is shown', async () => {
  await watchedStart({ version: '1.0.0', mandatory: false });
  // Give the check its second and a good margin.
  await sleep(3000);
  assert.match(app.server.log(), /manifest ok 200/);
  const seen = await app.exec('return window.__updWatch;');
  assert.equal(seen.notice, null);
  assert.equal(await app.exec('return document.getElementById("modals").childElementCount;'), 0);
  await app.close();
  app = undefined;
});
