// Runs the real accounting-server binary on a free loopback port with a fresh data folder,
// and talks to it over HTTPS, trusting only the certificate it made.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "json/value.h"

namespace tarnel::server::testing {

struct Answer {
  int status = 0;            // 0 when no reply arrived
  std::string body;
  json::Value env;           // the parsed envelope (null when the body is not JSON)
  bool success() const;
  std::string message() const;
  const json::Value& data() const;
};

class ServerProcess {
 public:
  // A new temporary data folder unless one is given.
  explicit ServerProcess(std::string dataDir = {}, std::vector<std::string> extraArgs = {});
  ~ServerProcess();

  void start();
  void stop();  // SIGTERM and wait
  void kill();  // SIGKILL and wait
  bool running() const { return pid_ > 0; }

  const std::string& dataDir() const { return dir_; }
  int port() const { return port_; }
  std::string log() const;

  // A client trusting only the server's certificate, reaching it at `host`.
  std::unique_ptr<httplib::SSLClient> client(const std::string& host = "127.0.0.1") const;
  // Every action but login is sent with the test user's token (see token()).
  Answer call(const std::string& action, const json::Value& data) const;
  Answer post(const std::string& body) const;

  // A live session of the test user, made (and the user added) on first use.
  const std::string& token() const;
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "test pass 1234";

 private:
  std::string dir_;
  bool ownsDir_ = false;
  std::vector<std::string> extra_;
  int pid_ = -1;
  int port_ = 0;
  mutable std::unique_ptr<httplib::SSLClient> cli_;
  mutable std::string token_;
};

Answer call(httplib::SSLClient& cli, const std::string& action, const json::Value& data,
            const std::string& token = {});
json::Value credentials(const std::string& user, const std::string& password);
Answer post(httplib::SSLClient& cli, const std::string& body);

// Runs the server binary once with `args`, feeding `input` on standard input; the exit status.
int runServerCommand(const std::vector<std::string>& args, const std::string& input);

// The first column of the first row of `query` on the database file, read-only ("" if none).
std::string queryText(const std::string& dbPath, const char* query);

std::string makeTempDir();
std::string readFile(const std::string& path);

}  // namespace tarnel::server::testing
