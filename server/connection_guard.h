// Keeps slow or numerous connections from tying up the server's workers.
//
// The HTTP library limits each single read or write, not a whole request, so a client that
// sends one byte every few seconds could hold a worker for ever. Here every connection runs on
// one of our own workers, and that worker's socket carries a deadline: the TLS handshake and
// the request must arrive within it, and the reply must be written within it. Past the
// deadline a watchdog shuts the socket down, the blocked read fails, and the worker is free.
// The handler's own work is not timed. Connections beyond the workers wait in a queue of
// bounded length; past that, a new connection is closed at once.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "access_log.h"

namespace tarnel::server {

class ConnectionGuard {
 public:
  // Connections it closes are noted in `refusals` (which must outlive it).
  ConnectionGuard(size_t workers, size_t maxQueued, std::chrono::milliseconds deadline, RefusalLog& refusals);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // The task queue to hand to the HTTP server (it owns the returned object).
  httplib::TaskQueue* newTaskQueue();
  // Lets the guard see each connection's socket when its TLS handshake starts.
  static void watch(SSL_CTX& ctx);

  // On the worker running a connection: the request has been read and is being handled ...
  static void pause();
  // ... or a new step (writing the reply, waiting for the next request) starts now.
  static void restart();

  struct Slot;

 private:
  class Pool;
  void watchdog();

  const std::chrono::milliseconds deadline_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  size_t maxQueued_;
  std::thread watchdog_;
};

}  // namespace tarnel::server
