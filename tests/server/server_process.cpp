#include "server_process.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>

#include "json/reader.h"
#include "json/writer.h"

extern char** environ;

namespace tarnel::server::testing {

namespace {

int spawnServer(const std::vector<std::string>& args, int stdinFd, int stderrFd) {
  std::vector<char*> argv;
  std::string bin = ACCOUNTING_SERVER_BIN;
  argv.push_back(bin.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&fa, stderrFd, 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + bin);
  return pid;
}

}  // namespace

bool Answer::success() const {
  const json::Value* s = env.isObject() ? env.find("success") : nullptr;
  return s && s->isBool() && s->asBool();
}

std::string Answer::message() const {
  const json::Value* m = env.isObject() ? env.find("message") : nullptr;
  return m && m->isString() ? m->asString() : std::string();
}

const json::Value& Answer::data() const {
  static const json::Value none;
  const json::Value* d = env.isObject() ? env.find("data") : nullptr;
  return d ? *d : none;
}

std::string queryText(const std::string& dbPath, const char* query) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(dbPath.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, query, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(s, 0);
    if (t) out = reinterpret_cast<const char*>(t);
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

const std::vector<Backend>& allBackends() {
  static const std::vector<Backend> all = {Backend::Sqlite, Backend::Postgres};
  return all;
}

std::string backendName(Backend b) { return b == Backend::Sqlite ? "SQLite" : "PostgreSQL"; }

bool postgresAvailable() {
  const char* v = std::getenv("TARNEL_TEST_PG");
  return v && *v;
}

namespace {

std::string clusterConninfo() {
  if (!postgresAvailable()) throw std::runtime_error("TARNEL_TEST_PG is not set");
  return std::getenv("TARNEL_TEST_PG");
}

// One statement on `conninfo` in text form; the first value, or "".
std::string pgText(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("test database: " + m);
  }
  PGresult* r = PQexec(c, sql.c_str());
  std::string out;
  const ExecStatusType st = PQresultStatus(r);
  std::string err = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? "" : PQresultErrorMessage(r);
  if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) out = PQgetvalue(r, 0, 0);
  PQclear(r);
  PQfinish(c);
  if (!err.empty()) throw std::runtime_error("test database: " + err);
  return out;
}

}  // namespace

PgDatabase::PgDatabase() {
  static std::atomic<int> next{0};
  // The name is ours alone: the process id and a counter.
  name_ = "tarnel_test_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
  const std::string cluster = clusterConninfo();
  pgText(cluster + " dbname=postgres", "CREATE DATABASE " + name_ + " ENCODING 'UTF8' TEMPLATE template0");
  conninfo_ = cluster + " dbname=" + name_;
}

PgDatabase::~PgDatabase() {
  try {
    pgText(clusterConninfo() + " dbname=postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // The cluster goes away with the test run anyway.
  }
}

std::string PgDatabase::queryText(const std::string& query) const { return pgText(conninfo_, query); }
void PgDatabase::exec(const std::string& sql) const { pgText(conninfo_, sql); }

std::string makeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-server-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ServerProcess::ServerProcess(std::string dataDir, std::vector<std::string> extraArgs)
    : ServerProcess(Backend::Sqlite, nullptr, std::move(dataDir), std::move(extraArgs)) {}

ServerProcess::ServerProcess(Backend backend, std::shared_ptr<PgDatabase> db, std::string dataDir,
                             std::vector<std::string> extraArgs)
    : backend_(backend), db_(std::move(db)), dir_(std::move(dataDir)), extra_(std::move(extraArgs)) {
  if (backend_ == Backend::Postgres && !db_) db_ = std::make_shared<PgDatabase>();
  if (dir_.empty()) {
    dir_ = makeTempDir();
    ownsDir_ = true;
  }
  start();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
  if (ownsDir_) std::filesystem::remove_all(dir_);
}

void ServerProcess::start() {
  // A write to a server that was just killed must fail, not end the test run.
  ::signal(SIGPIPE, SIG_IGN);
  std::string logPath = dir_ + "/server.log";
  int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::size_t before = readFile(logPath).size();
  std::vector<std::string> args = booksArgs();
  args.insert(args.end(), {"--listen", "127.0.0.1:0"});
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_ = spawnServer(args, -1, fd);
  ::close(fd);
  // The server names its port once it is bound.
  static const std::regex listening(R"(listening on https://[^/]+:(\d+)/)");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = readFile(logPath).substr(before);
    std::smatch m;
    if (std::regex_search(text, m, listening)) {
      port_ = std::stoi(m[1]);
      cli_.reset();
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("server exited: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill();
  throw std::runtime_error("server did not start");
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  cli_.reset();  // an idle kept-alive connection would hold a worker until it times out
  ::kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  cli_.reset();
}

void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  cli_.reset();
}

std::vector<std::string> ServerProcess::booksArgs() const {
  std::vector<std::string> args = {"--data", dir_};
  if (db_) args.insert(args.end(), {"--db", db_->conninfo()});
  return args;
}

std::string ServerProcess::query(const std::string& q) const {
  if (db_) return db_->queryText(q);
  return queryText(dir_ + "/accounting.db", q.c_str());
}

bool ServerProcess::write(const std::string& sql) const {
  if (db_) {
    try {
      db_->exec(sql);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  sqlite3* h = nullptr;
  const bool opened = sqlite3_open((dir_ + "/accounting.db").c_str(), &h) == SQLITE_OK;
  sqlite3_busy_timeout(h, 5000);
  const bool done = opened && sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  return done;
}

std::string ServerProcess::log() const { return readFile(dir_ + "/server.log"); }

std::unique_ptr<httplib::SSLClient> ServerProcess::client(const std::string& host) const {
  auto cli = std::make_unique<httplib::SSLClient>(host, port_);
  cli->set_ca_cert_path((dir_ + "/cert.pem").c_str());
  cli->enable_server_certificate_verification(true);
  cli->set_keep_alive(true);
  cli->set_tcp_nodelay(true);
  cli->set_read_timeout(10, 0);
  return cli;
}

Answer ServerProcess::call(const std::string& action, const json::Value& data) const {
  if (!cli_) cli_ = client();
  return testing::call(*cli_, action, data, action == "login" ? std::string() : token());
}

const std::string& ServerProcess::token() const {
  if (!token_.empty()) return token_;
  // Adding the user again sets the same password; a server of this data folder may be running.
  std::vector<std::string> args = booksArgs();
  args.insert(args.end(), {"--add-user", kUser});
  if (runServerCommand(args, std::string(kPassword) + "\n") != 0)
    throw std::runtime_error("cannot add the test user");
  if (!cli_) cli_ = client();
  Answer a = testing::call(*cli_, "login", credentials(kUser, kPassword));
  const json::Value* t = a.data().isObject() ? a.data().find("token") : nullptr;
  if (!a.success() || !t || !t->isString()) throw std::runtime_error("test login failed: " + a.body);
  token_ = t->asString();
  return token_;
}

json::Value credentials(const std::string& user, const std::string& password) {
  json::Value c = json::Value::object();
  c.set("username", user);
  c.set("password", password);
  return c;
}

Answer ServerProcess::post(const std::string& body) const {
  if (!cli_) cli_ = client();
  return testing::post(*cli_, body);
}

Answer post(httplib::SSLClient& cli, const std::string& body) {
  Answer a;
  auto res = cli.Post("/accounting/api.php", body, "application/json");
  if (!res) return a;
  a.status = res->status;
  a.body = res->body;
  if (auto v = json::parse(res->body)) a.env = std::move(*v);
  return a;
}

Answer call(httplib::SSLClient& cli, const std::string& action, const json::Value& data,
            const std::string& token) {
  json::Value env = json::Value::orderedObject();
  env.set("action", action);
  if (!token.empty()) env.set("token", token);
  env.set("data", data);
  return post(cli, json::write(env));
}

int runServerCommand(const std::vector<std::string>& args, const std::string& input, std::string* errors) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so a long message can never block the command on a pipe.
  std::string errPath;
  int err = -1;
  if (errors) {
    errPath = makeTempDir();
    err = ::open((errPath + "/stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  } else {
    err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  pid_t pid = spawnServer(args, fds[0], err);
  ::close(fds[0]);
  ::close(err);
  ssize_t n = ::write(fds[1], input.data(), input.size());
  (void)n;
  ::close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (errors) {
    *errors = readFile(errPath + "/stderr");
    std::filesystem::remove_all(errPath);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarnel::server::testing
