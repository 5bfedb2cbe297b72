#include "connection_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace tarnel::server {

namespace {
RefusalLog* gRefusals = nullptr;  // set while a guard lives

std::string addressText(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "-";
  if (peer.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  else if (peer.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
  return text;
}

std::string peerOf(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "-";
  return addressText(peer);
}
}  // namespace

// One worker's current connection. The socket is remembered with its peer, so a number that
// the system has meanwhile given to another connection is never shut down by mistake.
struct ConnectionGuard::Slot {
  std::mutex mu;
  int fd = -1;
  sockaddr_storage peer{};
  socklen_t peerLen = 0;
  bool armed = false;
  std::chrono::steady_clock::time_point deadline;
  std::chrono::milliseconds limit{0};

  void arm(int socket) {
    std::lock_guard lock(mu);
    fd = socket;
    peerLen = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) peerLen = 0;
    armed = true;
    deadline = std::chrono::steady_clock::now() + limit;
  }
  void setArmed(bool on) {
    std::lock_guard lock(mu);
    armed = on && fd >= 0;
    deadline = std::chrono::steady_clock::now() + limit;
  }
  void release() {
    std::lock_guard lock(mu);
    fd = -1;
    armed = false;
  }
  void cutIfLate(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mu);
    if (!armed || now < deadline) return;
    armed = false;
    sockaddr_storage current{};
    socklen_t len = sizeof current;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&current), &len) == 0 && len == peerLen &&
        std::memcmp(&current, &peer, len) == 0) {
      ::shutdown(fd, SHUT_RDWR);
      if (gRefusals) gRefusals->note(addressText(peer), "timed out: the request or the reply took past the deadline");
    }
  }
};

namespace {
thread_local ConnectionGuard::Slot* tSlot = nullptr;  // the worker's slot
thread_local bool tShed = false;                      // closing a connection the queue refused

void onTlsEvent(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  const int fd = SSL_get_fd(ssl);
  if (fd < 0) return;
  if (tShed) {
    const std::string peer = peerOf(fd);  // before the shutdown, which forgets it
    ::shutdown(fd, SHUT_RDWR);  // the handshake fails at once and the socket is closed
    if (gRefusals) gRefusals->note(peer, "refused: every worker busy and the queue full");
  } else if (tSlot) {
    std::unique_lock lock(tSlot->mu);
    const bool known = tSlot->fd == fd;
    lock.unlock();
    if (!known) tSlot->arm(fd);  // TLS 1.3 may start further handshakes on the same socket
  }
}
}  // namespace

// A fixed set of workers, each with its slot, and a queue of bounded length.
class ConnectionGuard::Pool : public httplib::TaskQueue {
 public:
  Pool(std::vector<Slot*> slots, size_t maxQueued) : maxQueued_(maxQueued) {
    for (Slot* slot : slots) threads_.emplace_back([this, slot] { work(slot); });
  }
  ~Pool() override {
    if (!threads_.empty()) shutdown();
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    if (jobs_.size() >= maxQueued_) {
      lock.unlock();
      tShed = true;
      fn();
      tShed = false;
      return;
    }
    jobs_.push_back(std::move(fn));
    lock.unlock();
    cv_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work(Slot* slot) {
    tSlot = slot;
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      fn();
      slot->release();
    }
  }

  const size_t maxQueued_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

ConnectionGuard::ConnectionGuard(size_t workers, size_t maxQueued, std::chrono::milliseconds deadline,
                                 RefusalLog& refusals)
    : deadline_(deadline), maxQueued_(maxQueued) {
  gRefusals = &refusals;
  for (size_t i = 0; i < workers; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->limit = deadline;
  }
  watchdog_ = std::thread([this] { watchdog(); });
}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  watchdog_.join();
  gRefusals = nullptr;
}

httplib::TaskQueue* ConnectionGuard::newTaskQueue() {
  std::vector<Slot*> slots;
  for (auto& s : slots_) slots.push_back(s.get());
  return new Pool(std::move(slots), maxQueued_);
}

void ConnectionGuard::watch(SSL_CTX& ctx) { SSL_CTX_set_info_callback(&ctx, onTlsEvent); }

void ConnectionGuard::pause() {
  if (tSlot) tSlot->setArmed(false);
}

void ConnectionGuard::restart() {
  if (tSlot) tSlot->setArmed(true);
}

void ConnectionGuard::watchdog() {
  // A tenth of the deadline is precise enough and costs nothing measurable.
  const auto tick = std::max(std::chrono::milliseconds(50), deadline_ / 10);
  std::unique_lock lock(mu_);
  while (!stopCv_.wait_for(lock, tick, [&] { return stopping_; })) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& slot : slots_) slot->cutIfLate(now);
  }
}

}  // namespace tarnel::server
