// Spare simdjson parsers shared by the readers. A fresh parser spends most of its time faulting
// in its buffers (several times the text's size), so a few are kept for the next reply. Calls
// run on threads of their own, so the spare ones live in a small shared pool rather than per
// thread; one that grew for a very large reply is let go instead of holding that memory for the
// rest of the run. Included only by the readers' sources, which include simdjson.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel::json::detail {

template <typename Parser>
class ParserPool {
 public:
  std::unique_ptr<Parser> take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        auto p = std::move(spare_.back());
        spare_.pop_back();
        return p;
      }
    }
    return std::make_unique<Parser>();
  }
  void give(std::unique_ptr<Parser> p) {
    if (p->capacity() > kKeepCapacity) return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < kKeepCount) spare_.push_back(std::move(p));
  }

  static ParserPool& shared() {
    static ParserPool* pool = new ParserPool;  // never destroyed: calls may outlive static teardown
    return *pool;
  }

 private:
  static constexpr std::size_t kKeepCount = 2;
  static constexpr std::size_t kKeepCapacity = 8u << 20;  // about 25 MB of buffers
  std::mutex mutex_;
  std::vector<std::unique_ptr<Parser>> spare_;
};

// A parser taken from the pool and given back when it goes out of scope.
template <typename Parser>
struct PooledParser {
  std::unique_ptr<Parser> p = ParserPool<Parser>::shared().take();
  ~PooledParser() { ParserPool<Parser>::shared().give(std::move(p)); }
  PooledParser() = default;
  PooledParser(const PooledParser&) = delete;
  PooledParser& operator=(const PooledParser&) = delete;
  Parser& operator*() { return *p; }
};

}  // namespace tarnel::json::detail
