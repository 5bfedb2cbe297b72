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

namespace {

// The script's fixed values, each a constant of its own ahead of the code that reads them.
std::string scriptConstants() {
  const auto keepMs = std::chrono::milliseconds(ResultHandoff::kKeepFor).count();
  return "  const BAD_MESSAGE = " + quoted(kBadMessage) + ";\n" +        //
         "  const RESULT_LOST = " + quoted(kResultLost) + ";\n" +        //
         "  const RESULTS_PATH = " + quoted(kResultPath) + ";\n" +       //
         "  const PARTS_MARK = " + quoted(kPartsMark) + ";\n" +          //
         "  const HANDED_PATH = " + quoted(kBytesPath) + ";\n" +         //
         "  const RECEIVER = " + quoted(kBytesReceiver) + ";\n" +        //
         "  const KEEP_MS = " + std::to_string(keepMs) + ";\n";
}

// The page's own script could replace window.fetch or TextDecoder later: both are taken now. A
// held result's part, fetched; whatever keeps it from arriving (taken already, the engine's own
// failure) is one error.
constexpr std::string_view kFetching = R"JS(  const fetchBytes = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  const Utf8 = typeof window.TextDecoder === 'function' ? window.TextDecoder : null;
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  const fetchPart = (url) =>
    fetchBytes(url, { cache: 'no-store' })
      .then((r) => {
        if (!r.ok) throw new Error(RESULT_LOST);
        return r.arrayBuffer();
      })
      .catch(() => {
        throw new Error(RESULT_LOST);
      });
)JS";

// Results the host handed to the page's process in one piece (page_bytes.h), each text kept
// until the reply naming its token takes it (or, when no reply ever does, as long as the host
// holds a result nobody fetched: a text a page loaded again meanwhile was given); the receiver
// cannot be replaced by the page. The timer that lets an unasked text go knows it by a number
// of its own, never by the text: a closure holding the text kept every list of the last minute
// alive (twenty opens of a long list, twenty copies).
constexpr std::string_view kHandedResults = R"JS(  const later = typeof window.setTimeout === 'function' ? window.setTimeout.bind(window) : null;
  const handed = new Map();
  let handedCount = 0;
  Object.defineProperty(window, RECEIVER, {
    value: (token, text) => {
      const name = String(token);
      const mark = ++handedCount;
      handed.set(name, { text, mark });
      if (later) later(() => handed.get(name)?.mark === mark && handed.delete(name), KEEP_MS);
    },
  });
  const readHanded = (token) => {
    const text = handed.get(token)?.text;
    handed.delete(token);
    if (typeof text !== 'string') throw new Error(RESULT_LOST);
    return JSON.parse(text);
  };
)JS";

// A reply read as the result: its own text, a handed text, or a held result whose parts are
// asked for at once and read as one UTF-8 text, each part decoded as soon as it and the parts
// before it have come, while the rest still come.
constexpr std::string_view kReading = R"JS(  const read = (reply) => {
    if (String(reply).startsWith(HANDED_PATH)) return readHanded(String(reply).slice(HANDED_PATH.length));
    if (!String(reply).startsWith(RESULTS_PATH)) return JSON.parse(reply);
    const [path, count] = String(reply).split(PARTS_MARK);
    if (!fetchBytes || !Utf8 || !(Number(count) > 0)) throw new Error(RESULT_LOST);
    const parts = Array.from({ length: Number(count) }, (_, i) => fetchPart(path + '/' + i));
    parts.forEach((part) => part.catch(() => {}));  // a failure is met in its turn below
    const decoder = new Utf8();
    let text = Promise.resolve('');
    for (const part of parts)
      text = text.then((before) => part.then((bytes) => before + decoder.decode(bytes, { stream: true })));
    return text.then((all) => JSON.parse(all + decoder.decode()));
  };
)JS";

// One function a name: each call sends {id, op, args} and reads the reply.
constexpr std::string_view kCalls = R"JS(  let nextId = 0;
  const app = Object.create(null);
  for (const op of OPERATIONS) {
    app[op] = (...args) => {
      const id = ++nextId;
      let message;
      try {
        message = JSON.stringify({ id, op, args });
      } catch (e) {
        return Promise.reject(new Error(BAD_MESSAGE + ' (' + toError(e).message + ')'));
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
)JS";

// The operations' names as a list literal; names come from the bindings table, never markup.
std::string namesList(const std::vector<std::string>& operations) {
  std::string names;
  for (const auto& op : operations) {
    if (!isIdentifier(op)) continue;
    if (!names.empty()) names += ',';
    names += '"' + op + '"';
  }
  return "  const OPERATIONS = [" + names + "];\n";
}

}  // namespace

std::string bridgeScript(const std::vector<std::string>& operations, std::string_view transport) {
  std::string js = "(() => {\n  'use strict';\n  const send = (() => {\n";
  js += transport;
  js += "\n  })();\n  if (!send) return;\n";
  js += scriptConstants();
  js += namesList(operations);
  for (std::string_view part : {kFetching, kHandedResults, kReading, kCalls}) js += part;
  js += "})();\n";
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
