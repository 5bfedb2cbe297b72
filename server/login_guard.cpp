#include "login_guard.h"

#include <algorithm>

namespace tarnel::server {

namespace {
// Past this many remembered keys, expired windows are dropped before a new key is added, so
// a flood of made-up names cannot grow the maps without end.
constexpr size_t kPruneAbove = 4096;
}  // namespace

LoginThrottle::Window& LoginThrottle::windowFor(std::map<std::string, Window>& m,
                                                const std::string& key, std::int64_t now) {
  if (m.size() >= kPruneAbove && !m.count(key)) prune(m, now);
  Window& w = m[key];
  if (w.count == 0 || now - w.start >= window_) w = Window{now, 0};
  return w;
}

void LoginThrottle::prune(std::map<std::string, Window>& m, std::int64_t now) {
  std::erase_if(m, [&](const auto& kv) { return now - kv.second.start >= window_; });
}

void LoginThrottle::forget(std::map<std::string, Window>& m, const std::string& key) {
  auto it = m.find(key);
  if (it != m.end() && it->second.count > 0) --it->second.count;
}

LoginThrottle::Verdict LoginThrottle::begin(const std::string& address, const std::string& user,
                                            std::int64_t now) {
  std::lock_guard lock(mu_);
  Window& a = windowFor(byAddress_, address, now);
  Window& u = windowFor(byUser_, user, now);
  if (a.count >= maxFailures_ || u.count >= maxFailures_) {
    std::int64_t until = 0;
    if (a.count >= maxFailures_) until = std::max(until, a.start + window_);
    if (u.count >= maxFailures_) until = std::max(until, u.start + window_);
    return {false, std::max<std::int64_t>(1, until - now)};
  }
  ++a.count;
  ++u.count;
  return {true, 0};
}

void LoginThrottle::succeeded(const std::string& address, const std::string& user) {
  std::lock_guard lock(mu_);
  forget(byAddress_, address);
  forget(byUser_, user);
}

HashingGate::Pass::~Pass() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mu_);
    ++gate_->slots_;
  }
  gate_->freed_.notify_one();
}

std::optional<HashingGate::Pass> HashingGate::enter() {
  std::unique_lock lock(mu_);
  if (slots_ == 0) {
    if (waiting_ >= maxWaiting_) return std::nullopt;
    ++waiting_;
    freed_.wait(lock, [&] { return slots_ > 0; });
    --waiting_;
  }
  --slots_;
  return Pass(this);
}

int HashingGate::waiting() {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace tarnel::server
