/*
 * Builds the script that gives the page window.App, and runs the calls that script sends. The
 * script is a template whose placeholder words are swapped for shared constants, the backend's
 * transport and the operation names. A call goes through dispatch, which runs the handler on a
 * detached thread and posts the outcome to the window's thread. These threads hold one State
 * through a shared_ptr, so they can outlast the Bridge, and its closed flag decides whether an
 * outcome is still delivered.
 */
#include "shell/bridge.h"

#include "shell/page_bytes.h"
#include "shell/result_handoff.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace tarnel::shell {

namespace {

// Names are put between quotes in the script without escaping, so they may hold only ASCII
// letters, digits and underscores, with no digit first: "save_1" passes, while "1save", "a-b" and
// an empty name do not.
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return !(s[0] >= '0' && s[0] <= '9');
}

// A JavaScript string literal of a fixed text of ours (no quotes or backslashes in it).
std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

}  // namespace

// The handler is looked up once, when the script runs; if the channel is absent the body returns
// null, and the script stops before defining window.App.
std::string webkitTransport() {
  return R"JS(    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers[)JS" +
         quoted(kBridgeChannel) + R"JS(];
    return handler ? (message) => handler.postMessage(message) : null;)JS";
}

std::string bridgeScript(const std::vector<std::string>& operations, std::string_view transport) {
  std::string names;
  for (const auto& op : operations) {
    if (!isIdentifier(op)) continue;  // names come from the bindings table; never markup
    // Names a and b become "a","b" inside the script's array; an empty list leaves an App without
    // functions.
    if (!names.empty()) names += ',';
    names += '"' + op + '"';
  }
  std::string js = R"JS((() => {
  'use strict';
  const send = (() => {
TRANSPORT
  })();
  if (!send) return;
  // Taken now: the page's own script could replace window.fetch or TextDecoder later.
  const fetchBytes = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  const Utf8 = typeof window.TextDecoder === 'function' ? window.TextDecoder : null;
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  // Whatever keeps a part from arriving (taken already, the engine's own failure) is one error.
  const fetchPart = (url) =>
    fetchBytes(url, { cache: 'no-store' })
      .then((r) => {
        if (!r.ok) throw new Error(LOST);
        return r.arrayBuffer();
      })
      .catch(() => {
        throw new Error(LOST);
      });
  // Results the host handed to the page's process in one piece (page_bytes.h), each text kept
  // until the reply naming its token takes it (or, when no reply ever does, as long as the host
  // holds a result nobody fetched: a text a page loaded again meanwhile was given); the receiver
  // cannot be replaced by the page.
  const later = typeof window.setTimeout === 'function' ? window.setTimeout.bind(window) : null;
  const handed = new Map();
  Object.defineProperty(window, RECEIVER, {
    value: (token, text) => {
      const name = String(token);
      handed.set(name, text);
      if (later) later(() => handed.get(name) === text && handed.delete(name), KEEP_MS);
    },
  });
  const readHanded = (token) => {
    const text = handed.get(token);
    handed.delete(token);
    if (typeof text !== 'string') throw new Error(LOST);
    return JSON.parse(text);
  };
  // A held result's parts are asked for at once and read as one UTF-8 text: each part is decoded
  // as soon as it and the parts before it have come, while the rest still come.
  const read = (reply) => {
    if (String(reply).startsWith(HANDED)) return readHanded(String(reply).slice(HANDED.length));
    if (!String(reply).startsWith(RESULTS)) return JSON.parse(reply);
    const [path, count] = String(reply).split(PARTS);
    if (!fetchBytes || !Utf8 || !(Number(count) > 0)) throw new Error(LOST);
    const parts = Array.from({ length: Number(count) }, (_, i) => fetchPart(path + '/' + i));
    parts.forEach((part) => part.catch(() => {}));  // a failure is met in its turn below
    const decoder = new Utf8();
    let text = Promise.resolve('');
    for (const part of parts)
      text = text.then((before) => part.then((bytes) => before + decoder.decode(bytes, { stream: true })));
    return text.then((all) => JSON.parse(all + decoder.decode()));
  };
  let nextId = 0;
  const app = Object.create(null);
  for (const op of [NAMES]) {
    app[op] = (...args) => {
      const id = ++nextId;
      let message;
      try {
        message = JSON.stringify({ id, op, args });
      } catch (e) {
        return Promise.reject(new Error(BAD + ' (' + toError(e).message + ')'));
      }
      let sent;
      try {
        sent = send(message, id);
      } catch (e) {
        return Promise.reject(toError(e));
      }
      return Promise.resolve(sent).then(read, (e) => { throw toError(e); });
    };
  }
  Object.defineProperty(window, 'App', { value: Object.freeze(app), enumerable: true });
})();
)JS";
  // Swaps every occurrence, even inside a longer word, so the template may contain a key only
  // where its value belongs. The search resumes after the inserted value, so a value that contains
  // its own key cannot make it loop forever.
  auto replace = [&js](std::string_view key, std::string_view value) {
    for (auto at = js.find(key); at != std::string::npos; at = js.find(key, at + value.size()))
      js.replace(at, key.size(), value);
  };
  // Our fixed texts first, so nothing a name or the transport brings in is taken for a key.
  replace("BAD", quoted(kBadMessage));
  replace("LOST", quoted(kResultLost));
  replace("RESULTS", quoted(kResultPath));
  replace("PARTS", quoted(kPartsMark));
  replace("HANDED", quoted(kBytesPath));
  replace("RECEIVER", quoted(kBytesReceiver));
  // Inserted without quotes: the script passes it to setTimeout as a number of milliseconds.
  replace("KEEP_MS", std::to_string(std::chrono::milliseconds(ResultHandoff::kKeepFor).count()));
  replace("TRANSPORT", transport);
  replace("NAMES", names);
  return js;
}

Bridge::Bridge(CallHandler handler, Post post) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->post = std::move(post);
}

void Bridge::dispatch(std::string op, std::string argsJson, std::function<void(CallResult)> done) {
  auto state = state_;
  // Counted before the thread exists, so there is no gap in which a started call is missing from
  // inFlight().
  state->inFlight.fetch_add(1);
  // `done` is copied here, not moved, because the catch below still needs it when the thread
  // cannot start.
  auto work = [state, op = std::move(op), args = std::move(argsJson), done]() mutable {
    CallResult result;
    try {
      result = state->handler(op, args);
    } catch (...) {
      // Operations report failures as values; this only guards the window against a fault.
      result = {false, kCallFailed};
    }
    // `closed` is read when the posted function runs, not when the work ends, as the window may go
    // while the outcome waits its turn.
    state->post([state, done = std::move(done), result = std::move(result)]() mutable {
      if (!state->closed.load()) done(std::move(result));
    });
    // The count falls once the outcome is posted, so zero does not mean that every `done` has run.
    state->inFlight.fetch_sub(1);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::exception&) {
    state->inFlight.fetch_sub(1);
    // Without a thread, `done` runs on the caller's thread before dispatch returns, and `closed`
    // is not consulted.
    done({false, kCallFailed});
  }
}

// Nothing reports back: an exception from `fn` is swallowed, since one leaving a thread would end
// the program, and `fn` is silently skipped when no thread can start.
void Bridge::spawn(std::function<void()> fn) {
  auto state = state_;
  state->inFlight.fetch_add(1);
  try {
    std::thread([state, fn = std::move(fn)]() {
      try {
        fn();
      } catch (...) {
      }
      state->inFlight.fetch_sub(1);
    }).detach();
  } catch (const std::exception&) {
    state->inFlight.fetch_sub(1);
  }
}

// Stops delivery only; running threads are neither interrupted nor waited for, and still lower the
// count as they finish.
void Bridge::close() { state_->closed.store(true); }

std::size_t Bridge::inFlight() const { return state_->inFlight.load(); }

}  // namespace tarnel::shell
