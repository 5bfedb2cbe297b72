// Runs the real accounting-server binary on a free loopback port with a fresh data folder,
// and talks to it over HTTPS, trusting only the certificate it made.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json/value.h"

namespace tarnel::server::testing {

// Where the server keeps the books; the server tests run against each.
enum class Backend { Sqlite, Postgres };
const std::vector<Backend>& allBackends();
std::string backendName(Backend b);  // for the names of parameterised tests

// True when the tests were started beside a PostgreSQL cluster (tests/server/with-postgres.sh,
// through which ctest runs them).
bool postgresAvailable();

#define SKIP_UNLESS_AVAILABLE(backend)                                                       \
  do {                                                                                       \
    if ((backend) == ::tarnel::server::testing::Backend::Postgres &&                         \
        !::tarnel::server::testing::postgresAvailable())                                     \
      GTEST_SKIP() << "no PostgreSQL cluster: run through tests/server/with-postgres.sh";    \
  } while (0)

// A fresh empty database in the test cluster, dropped again at the end.
class PgDatabase {
 public:
  PgDatabase();
  ~PgDatabase();
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  const std::string& conninfo() const { return conninfo_; }
  // The first column of the first row of `query`, as text ("" if none).
  std::string queryText(const std::string& query) const;
  void exec(const std::string& sql) const;

 private:
  std::string name_;
  std::string conninfo_;
};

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
  // A new temporary data folder unless one is given; on SQLite.
  explicit ServerProcess(std::string dataDir = {}, std::vector<std::string> extraArgs = {});
  // On `backend`; for PostgreSQL on `db`, or on a fresh database of its own when none is given.
  explicit ServerProcess(Backend backend, std::shared_ptr<PgDatabase> db = nullptr, std::string dataDir = {},
                         std::vector<std::string> extraArgs = {});
  ~ServerProcess();

  void start();
  void stop();  // SIGTERM and wait
  void kill();  // SIGKILL and wait
  bool running() const { return pid_ > 0; }

  const std::string& dataDir() const { return dir_; }
  Backend backend() const { return backend_; }
  const std::shared_ptr<PgDatabase>& database() const { return db_; }
  // The options that point a server command at these books ("--data DIR" and "--db …").
  std::vector<std::string> booksArgs() const;
  // The first column of the first row of `query` on the books, whichever engine holds them.
  std::string query(const std::string& query) const;
  // Runs `sql` straight on the books, past every check of the server (books written before a
  // check existed, or a tampering hand); false when the books refuse it.
  bool write(const std::string& sql) const;
  int port() const { return port_; }
  int pid() const { return pid_; }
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
  Backend backend_ = Backend::Sqlite;
  std::shared_ptr<PgDatabase> db_;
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
// What it wrote on standard error goes to `errors` when given.
int runServerCommand(const std::vector<std::string>& args, const std::string& input,
                     std::string* errors = nullptr);

// The first column of the first row of `query` on the database file, read-only ("" if none).
std::string queryText(const std::string& dbPath, const char* query);

std::string makeTempDir();
std::string readFile(const std::string& path);

}  // namespace tarnel::server::testing
