#include "shell/bridge.h"

#include "shell/page_server.h"
#include "shell/result_handoff.h"

#include <exception>
#include <thread>
#include <utility>

namespace tarnel::shell {

namespace {

bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return !(s[0] >= '0' && s[0] <= '9');
}

}  // namespace

std::string bridgeScript(const std::vector<std::string>& operations) {
  std::string names;
  for (const auto& op : operations) {
    if (!isIdentifier(op)) continue;  // names come from the bindings table; never markup
    if (!names.empty()) names += ',';
    names += '"' + op + '"';
  }
  std::string js = R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[CHANNEL];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const fetchBytes = window.fetch.bind(window);
  const toError = (e) => (e instanceof Error ? e : new Error(String(e)));
  const read = (reply) => {
    if (!reply.startsWith(RESULTS)) return JSON.parse(reply);
    return fetchBytes(reply, { cache: 'no-store' }).then((r) => {
      if (!r.ok) throw new Error(LOST);
      return r.json();
    });
  };
  let nextId = 0;
  const app = Object.create(null);
  for (const op of [NAMES]) {
    app[op] = (...args) => {
      let message;
      try {
        message = JSON.stringify({ id: ++nextId, op, args });
      } catch (e) {
        return Promise.reject(new Error(BAD + ' (' + toError(e).message + ')'));
      }
      let sent;
      try {
        sent = post(message);
      } catch (e) {
        return Promise.reject(toError(e));
      }
      return Promise.resolve(sent).then(read, (e) => { throw toError(e); });
    };
  }
  Object.defineProperty(window, 'App', { value: Object.freeze(app), enumerable: true });
})();
)JS";
  auto replace = [&js](std::string_view key, const std::string& value) {
    js.replace(js.find(key), key.size(), value);
  };
  replace("CHANNEL", '"' + std::string(kBridgeChannel) + '"');
  replace("NAMES", names);
  replace("BAD", '"' + std::string(kBadMessage) + '"');
  replace("LOST", '"' + std::string(kResultLost) + '"');
  replace("RESULTS", '"' + std::string(kOrigin) + std::string(kResultPath) + '"');
  return js;
}

Bridge::Bridge(CallHandler handler, Post post) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->post = std::move(post);
}

void Bridge::dispatch(std::string op, std::string argsJson, std::function<void(CallResult)> done) {
  auto state = state_;
  state->inFlight.fetch_add(1);
  auto work = [state, op = std::move(op), args = std::move(argsJson), done]() mutable {
    CallResult result;
    try {
      result = state->handler(op, args);
    } catch (...) {
      // Operations report failures as values; this only guards the window against a fault.
      result = {false, kCallFailed};
    }
    state->post([state, done = std::move(done), result = std::move(result)]() mutable {
      if (!state->closed.load()) done(std::move(result));
    });
    state->inFlight.fetch_sub(1);
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::exception&) {
    state->inFlight.fetch_sub(1);
    done({false, kCallFailed});
  }
}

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

void Bridge::close() { state_->closed.store(true); }

std::size_t Bridge::inFlight() const { return state_->inFlight.load(); }

}  // namespace tarnel::shell
