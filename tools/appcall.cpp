// appcall: runs App operations against a server and prints each result's JSON text, one
// per line, exactly as the page would receive it. For diagnosing a server and for
// black-box tests.
//
//   appcall --server URL [--ca FILE] [--timeout-ms N] [--timings] OP 'JSON-ARGS' [OP 'JSON-ARGS' ...]
//
// CheckForUpdate reads the manifest from the same scheme, host and port as --server.
// All operations run in order on one App (so a Login's token is used by the calls after it).
// Exit status: 0 when every call ran; 2 for a usage error or a call whose arguments could
// not be decoded (the message goes to standard error, and later calls do not run).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.h"
#include "app/app.h"
#include "app/bindings.h"
#include "build_config.h"
#include "net/http_client.h"
#include "update/manager.h"

namespace {

constexpr const char* kUsage =
    "usage: appcall --server URL [--ca FILE] [--timeout-ms N] [--timings] OP 'JSON-ARGS' [OP 'JSON-ARGS' ...]\n"
    "  --server URL      the accounting server, https://HOST[:PORT]/accounting/api.php\n"
    "  --ca FILE         PEM certificate(s) trusted in addition to the system's\n"
    "  --timeout-ms N    time limit of each exchange in milliseconds (default 30000)\n"
    "  --timings         after each call, its time on standard error: OP <ms> (exchange, reading, result's text)\n"
    "  OP 'JSON-ARGS'    an operation and its arguments as one JSON array, e.g. GetRecord '[\"sale\",12]'\n";

int usageError(const std::string& message) {
  std::cerr << "appcall: " << message << "\n" << kUsage;
  return 2;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::string server;
  std::string caPem;
  long long timeoutMs = 30000;
  bool timeoutGiven = false;
  bool timings = false;
  std::vector<std::pair<std::string, std::string>> calls;

  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg.substr(0, 2) != "--") break;
    if (arg == "--timings") {
      timings = true;
      continue;
    }
    if (i + 1 >= argc) return usageError(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--server") {
      server = value;
    } else if (arg == "--ca") {
      if (!readFile(value, caPem)) return usageError("cannot read " + value);
      if (tarnel::net::countPemCertificates(caPem) == 0) return usageError(value + " holds no PEM certificate");
    } else if (arg == "--timeout-ms") {
      try {
        size_t used = 0;
        timeoutMs = std::stoll(value, &used);
        if (used != value.size() || timeoutMs <= 0) throw std::invalid_argument(value);
        timeoutGiven = true;
      } catch (const std::exception&) {
        return usageError("--timeout-ms takes a positive whole number of milliseconds");
      }
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }
  if (server.empty()) return usageError("--server is required");
  if (server.rfind("https://", 0) != 0) return usageError("--server must be an https:// address");
  for (; i < argc; i += 2) {
    if (i + 1 >= argc) return usageError(std::string("no JSON arguments after ") + argv[i]);
    calls.emplace_back(argv[i], argv[i + 1]);
  }
  if (calls.empty()) return usageError("no operation given");

  // Read the system CAs before the first call, so that its time limit covers the exchange only.
  tarnel::net::preloadSystemCertificates();
  tarnel::api::Client client(server, std::chrono::milliseconds(timeoutMs), caPem);
  // The manifest has its own, shorter limit unless one is given.
  auto manager = tarnel::update::NewManager(
      tarnel::update::manifestUrlFor(server),
      timeoutGiven ? std::chrono::milliseconds(timeoutMs) : tarnel::config::kManifestTimeout, caPem);
  tarnel::app::App app(client, manager.get());
  for (const auto& [op, args] : calls) {
    const auto start = std::chrono::steady_clock::now();
    const tarnel::app::CallOutcome out = tarnel::app::invoke(app, op, args);
    if (timings)
      std::cerr << op << " " << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
                << "\n";
    if (!out.ok) {
      std::cout.flush();
      std::cerr << "appcall: " << out.text << "\n";
      return 2;
    }
    std::cout << out.text << "\n";
    std::cout.flush();
  }
  return 0;
}
