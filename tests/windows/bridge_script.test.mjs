// The bridge's script (bridge.cpp) with the Windows window's transport (web_messages.cpp), run in
// Node against a stand-in for the engine's window.chrome.webview: what the page posts, how the
// host's answers settle its promises, and a large result fetched in parts by its path.
// tests/windows/run.sh hands it the script the Windows build prints.
//   TARNEL_BRIDGE_SCRIPT=FILE node --test tests/windows/bridge_script.test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const script = fs.readFileSync(process.env.TARNEL_BRIDGE_SCRIPT, 'utf8');

// A page with the engine's messaging: `posted` holds what the page sent; `answer` delivers a
// host message as the engine would (event.data is the parsed JSON); `window.__tarnelBytes` is
// where an engine that reaches the page's process hands a large result's text (GTK only).
// `fetch`, when given, stands in for window.fetch (large results are fetched from the origin in
// parts, read as one text by the page's TextDecoder).
function page({ webview = true, throwOnPost = false, fetch, setTimeout } = {}) {
  const listeners = [];
  const posted = [];
  const window = {};
  window.top = window;
  if (fetch) window.fetch = fetch;
  if (setTimeout) window.setTimeout = setTimeout;
  window.TextDecoder = TextDecoder;
  if (webview) {
    window.chrome = {
      webview: {
        postMessage(m) {
          if (throwOnPost) throw new Error('engine gone');
          posted.push(m);
        },
        addEventListener(type, fn) {
          if (type === 'message') listeners.push(fn);
        },
      },
    };
  }
  const context = vm.createContext({ window });
  vm.runInContext(script, context);
  const answer = (data) => listeners.forEach((fn) => fn({ data }));
  return { App: window.App, posted, answer, window };
}

test('App has exactly the operations, frozen', () => {
  const { App } = page();
  assert.deepEqual(Object.keys(App), ['Login', 'FormatRial', 'GetAppInfo']);
  assert.ok(Object.isFrozen(App));
});

test('a call posts {id, op, args} and the answer settles it', async () => {
  const { App, posted, answer } = page();
  const login = App.Login('u', 'سلام');
  const format = App.FormatRial(12);
  assert.deepEqual(posted.map((m) => JSON.parse(m)), [
    { id: 1, op: 'Login', args: ['u', 'سلام'] },
    { id: 2, op: 'FormatRial', args: [12] },
  ]);
  // Answers in any order, each to its own call.
  answer({ id: 2, ok: true, text: '"12"' });
  answer({ id: 1, ok: false, text: 'نام کاربری یا رمز عبور نادرست است.' });
  assert.equal(await format, '12');
  // (The page's Error comes from the page's realm, not this one: compared by name.)
  await assert.rejects(login, (e) => e.name === 'Error' && e.message === 'نام کاربری یا رمز عبور نادرست است.');
});

test('answers that belong to no call, or come twice, change nothing', async () => {
  const { App, answer } = page();
  const info = App.GetAppInfo();
  answer({ id: 99, ok: true, text: '1' });
  answer({ id: '1', ok: true, text: '2' });
  answer(null);
  answer({ id: 1, ok: true, text: '{"version":"1.0.0"}' });
  answer({ id: 1, ok: false, text: 'late' });
  assert.equal(JSON.stringify(await info), '{"version":"1.0.0"}');
});

test('an answer whose text is not JSON rejects; only ok true resolves', async () => {
  const { App, answer } = page();
  const a = App.GetAppInfo();
  const b = App.GetAppInfo();
  answer({ id: 1, ok: true, text: 'not json' });
  answer({ id: 2, ok: 'yes', text: '{}' });
  await assert.rejects(a, (e) => e.name === 'SyntaxError');
  await assert.rejects(b, (e) => e.name === 'Error' && e.message === '{}');
});

test('a large result comes as its path and count of parts, each fetched from the origin once', async () => {
  const fetched = [];
  // Two parts cut inside a two-byte letter: the bytes are read as one text.
  const bytes = new TextEncoder().encode('{"data":["سلام",2],"success":true}');
  const held = { '/results/0a1b/0': bytes.slice(0, 11), '/results/0a1b/1': bytes.slice(11) };
  const fetch = async (url, options) => {
    fetched.push([url, options.cache]);
    if (url.startsWith('/results/gone/')) throw new TypeError('Load failed');  // the engine's own failure
    const part = held[url];
    delete held[url];
    return { ok: part !== undefined, arrayBuffer: async () => part.buffer };
  };
  const { App, answer, window } = page({ fetch });
  window.fetch = () => { throw new Error('the page\'s own fetch'); };  // taken at start, not now
  const first = App.GetAppInfo();
  const again = App.GetAppInfo();
  answer({ id: 1, ok: true, text: '/results/0a1b?parts=2' });
  answer({ id: 2, ok: true, text: '/results/0a1b?parts=2' });
  assert.equal(JSON.stringify(await first), '{"data":["سلام",2],"success":true}');
  await assert.rejects(again, (e) => e.name === 'Error' && e.message === 'پاسخ درخواست به صفحه نرسید');
  assert.deepEqual(fetched, [
    ['/results/0a1b/0', 'no-store'], ['/results/0a1b/1', 'no-store'],
    ['/results/0a1b/0', 'no-store'], ['/results/0a1b/1', 'no-store'],
  ]);
  // A failure's text is never fetched, whatever it says; nor a path without its parts.
  const failed = App.GetAppInfo();
  const partless = App.GetAppInfo();
  answer({ id: 3, ok: false, text: '/results/0a1b?parts=2' });
  answer({ id: 4, ok: true, text: '/results/0a1b' });
  await assert.rejects(failed, (e) => e.message === '/results/0a1b?parts=2');
  await assert.rejects(partless, (e) => e.message === 'پاسخ درخواست به صفحه نرسید');
  assert.equal(fetched.length, 4);
  const gone = App.GetAppInfo();
  answer({ id: 5, ok: true, text: '/results/gone?parts=2' });  // the second part's failure too is met
  await assert.rejects(gone, (e) => e.name === 'Error' && e.message === 'پاسخ درخواست به صفحه نرسید');
});

test('a text handed to the page before the reply is read once under its token', async () => {
  const timers = [];
  const { App, answer, window } = page({ setTimeout: (fn, ms) => timers.push([fn, ms]) });
  const receive = window.__tarnelBytes;
  assert.throws(() => { window.__tarnelBytes = () => {}; }, TypeError);  // the page cannot replace it
  receive('7', '{"data":["سلام"],"success":true}');
  const first = App.GetAppInfo();
  const again = App.GetAppInfo();
  const unknown = App.GetAppInfo();
  answer({ id: 1, ok: true, text: '/bytes/7' });
  answer({ id: 2, ok: true, text: '/bytes/7' });
  answer({ id: 3, ok: true, text: '/bytes/8' });
  receive('6', new Uint8Array([49]));  // only a text is read
  const bytes = App.GetAppInfo();
  answer({ id: 4, ok: true, text: '/bytes/6' });
  assert.equal(JSON.stringify(await first), '{"data":["سلام"],"success":true}');
  for (const call of [again, unknown, bytes])
    await assert.rejects(call, (e) => e.name === 'Error' && e.message === 'پاسخ درخواست به صفحه نرسید');
  // A text no reply asks for (the page that asked was replaced) is let go after a minute.
  receive('9', '1');
  assert.deepEqual(timers.map(([, ms]) => ms), [60000, 60000, 60000]);
  timers[2][0]();
  const late = App.GetAppInfo();
  answer({ id: 5, ok: true, text: '/bytes/9' });
  await assert.rejects(late, (e) => e.message === 'پاسخ درخواست به صفحه نرسید');
});

test('arguments that cannot be sent, or an engine that throws, reject the call', async () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const { App, posted } = page();
  await assert.rejects(App.Login(cyclic, 'p'), (e) => e.message.startsWith('درخواست صفحه قابل خواندن نیست'));
  assert.equal(posted.length, 0);
  const broken = page({ throwOnPost: true });
  await assert.rejects(broken.App.Login('u', 'p'), /engine gone/);
});

test('without the engine\'s messaging there is no App', () => {
  assert.equal(page({ webview: false }).App, undefined);
});
