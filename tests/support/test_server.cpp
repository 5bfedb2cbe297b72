#include "test_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <strings.h>
#include <thread>
#include <unistd.h>

// ThreadSanitizer: Debian's cpp-httplib is a prebuilt library, so the synchronisation inside
// it (its lazily built statics, its atomics) is invisible and its worker threads draw false
// reports. Only the server side runs inside it; the client code under test never does.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }

namespace tarnel::testing {
namespace {

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  const bool isCa = issuer == nullptr;
  X509* signer = isCa ? cert : issuer;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
  if (isCa) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  if (X509_sign(cert, isCa ? key : issuerKey, EVP_sha256()) == 0)
    throw std::runtime_error("test certificate: signing failed");
  return cert;
}

// One CA and one server certificate per test process; made on first use.
struct Material {
  EVP_PKEY* caKey = nullptr;
  X509* caCert = nullptr;
  EVP_PKEY* serverKey = nullptr;
  X509* serverCert = nullptr;
  std::string caPem;
  std::filesystem::path dir;
  std::string caFile;

  Material() {
    caKey = EVP_EC_gen("P-256");
    serverKey = EVP_EC_gen("P-256");
    if (!caKey || !serverKey) throw std::runtime_error("test certificate: key generation failed");
    caCert = makeCertificate(caKey, "Tarnel test CA", nullptr, nullptr);
    serverCert = makeCertificate(serverKey, "127.0.0.1", caCert, caKey);

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, caCert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    caPem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);

    std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-test-ca-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("test certificate: no temp dir");
    dir = tmpl;
    caFile = (dir / "ca.pem").string();
    std::ofstream(caFile, std::ios::binary) << caPem;
  }

  ~Material() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    X509_free(serverCert);
    X509_free(caCert);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
  }
};

Material& material() {
  static Material m;
  return m;
}

// Aborts the TCP connection under a TLS session: the peer sees a reset, not a close.
void resetConnection(const SSL* ssl) {
  if (!ssl) return;
  const int fd = SSL_get_fd(ssl);
  if (fd < 0) return;
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  connect(fd, &unspec, sizeof unspec);  // disconnects an established socket with RST
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  return std::nullopt;
}

struct TestServer::Impl {
  httplib::SSLServer server{material().serverCert, material().serverKey};
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  Reply fixed;
  std::function<Reply(const RecordedRequest&)> handler;
  std::vector<RecordedRequest> log;

  // Waits `d`; ends early when the server stops or `gone()` says the client left.
  // True when the full time passed.
  bool wait(std::chrono::milliseconds d, const std::function<bool()>& gone) {
    const auto deadline = std::chrono::steady_clock::now() + d;
    while (true) {
      {
        std::unique_lock lk(mu);
        const auto step = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        cv.wait_until(lk, step, [&] { return stopping; });
        if (stopping) return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) return true;
      if (gone && gone()) return false;
    }
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec{req.method, req.path, req.body, {}, req.remote_port};
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    std::function<Reply(const RecordedRequest&)> h;
    Reply r;
    {
      std::lock_guard lk(mu);
      log.push_back(rec);
      h = handler;
      r = fixed;
    }
    if (h) r = h(rec);

    switch (r.mode) {
      case Reply::Mode::Normal:
        break;
      case Reply::Mode::DelayBeforeHeader:
        wait(r.delay, nullptr);
        break;
      case Reply::Mode::ResetBeforeHeader:
        resetConnection(req.ssl);
        res.status = 500;
        return;
      case Reply::Mode::StallAfterHeader:
      case Reply::Mode::ResetAfterHeader: {
        res.status = r.status;
        const SSL* ssl = req.ssl;
        // The prefix, then the reset or the stall; true when the stall ended with the peer there.
        auto send = [this, r, ssl](httplib::DataSink& sink) {
          if (!r.body.empty() && !sink.write(r.body.data(), r.body.size())) return false;
          if (r.mode == Reply::Mode::ResetAfterHeader) {
            // A reset makes the peer's kernel drop unread data: let the header land first.
            wait(std::chrono::milliseconds(200), nullptr);
            resetConnection(ssl);
            return false;
          }
          return wait(r.delay, [&] { return !sink.is_writable(); });
        };
        if (r.statedLength > 0) {
          // Less than stated always: after the prefix the reply ends, cut or stalled.
          res.set_content_provider(r.statedLength, r.contentType, [send](size_t, size_t, httplib::DataSink& sink) {
            send(sink);
            return false;
          });
          return;
        }
        res.set_chunked_content_provider(r.contentType, [send](size_t, httplib::DataSink& sink) {
          if (!send(sink)) return false;
          sink.done();
          return true;
        });
        return;
      }
    }
    res.status = r.status;
    res.set_content(r.body, r.contentType);
  }
};

TestServer::TestServer() : impl_(std::make_unique<Impl>()) {
  std::signal(SIGPIPE, SIG_IGN);  // writes to a reset socket must not end the test
  auto& s = impl_->server;
  if (!s.is_valid()) throw std::runtime_error("test server: TLS setup failed");
  s.new_task_queue = [] { return new httplib::ThreadPool(48); };
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(2);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Delete(".*", handler);
  s.Patch(".*", handler);
  s.Options(".*", handler);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test server: cannot bind");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int TestServer::port() const { return impl_->port; }

std::string TestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

const std::string& TestServer::caPem() { return material().caPem; }
const std::string& TestServer::caFile() { return material().caFile; }

void TestServer::reply(Reply r) {
  std::lock_guard lk(impl_->mu);
  impl_->fixed = std::move(r);
  impl_->handler = nullptr;
}

void TestServer::setHandler(std::function<Reply(const RecordedRequest&)> handler) {
  std::lock_guard lk(impl_->mu);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log;
}

RecordedRequest TestServer::lastRequest() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log.empty() ? RecordedRequest{} : impl_->log.back();
}

size_t TestServer::requestCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->log.size();
}

}  // namespace tarnel::testing
