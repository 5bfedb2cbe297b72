#include "shell/result_handoff.h"

#include <random>

#include "shell/page_server.h"

namespace tarnel::shell {
namespace {

// 128 random bits in hex: a name another page could not guess, and that is never reused.
std::string newName() {
  static thread_local std::random_device device;
  constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = device();
    for (int i = 0; i < 8; ++i, bits >>= 4) name.push_back(kHex[bits & 15]);
  }
  return name;
}

}  // namespace

std::string ResultHandoff::hold(std::string text, Clock::time_point now) {
  std::string name = newName();
  std::string path = std::string(kResultPath) + name;
  std::lock_guard lock(mutex_);
  std::erase_if(held_, [now](const auto& entry) { return now - entry.second.since > kKeepFor; });
  held_.emplace(std::move(name), Held{std::make_shared<const std::string>(std::move(text)), now});
  return path;
}

std::shared_ptr<const std::string> ResultHandoff::take(std::string_view uri) {
  const std::string prefix = std::string(kOrigin) + std::string(kResultPath);
  if (uri.substr(0, prefix.size()) != prefix) return nullptr;
  const std::string_view name = uri.substr(prefix.size());
  std::lock_guard lock(mutex_);
  auto it = held_.find(name);
  if (it == held_.end()) return nullptr;
  std::shared_ptr<const std::string> text = std::move(it->second.text);
  held_.erase(it);
  return text;
}

std::string ResultHandoff::reply(std::string text, Clock::time_point now) {
  return text.size() >= kHandoffFrom ? hold(std::move(text), now) : text;
}

std::size_t ResultHandoff::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

}  // namespace tarnel::shell
