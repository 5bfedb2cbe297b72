// The appcall tool as its users run it: a separate process against a real server.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "api/messages.h"
#include "test_server.h"

using tarnel::testing::RecordedRequest;
using tarnel::testing::Reply;
using tarnel::testing::TestServer;

namespace {

struct ToolRun {
  int status;
  std::string out;
};

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ToolRun appcall(const std::vector<std::string>& args) {
  std::string cmd = quote(APPCALL_PATH);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>/dev/null";
  ToolRun r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Appcall, RunsOperationsInOrderOnOneApp) {
  TestServer server;
  server.setHandler([](const RecordedRequest& req) {
    if (req.body.find(R"("action":"login")") != std::string::npos)
      return Reply{.body = R"({"success":true,"data":{"token":"t1"}})"};
    return Reply{.body = R"({"success":true,"data":[{"id":1,"amount":1500000.0}]})"};
  });
  const ToolRun r = appcall({"--server", server.url(), "--ca", TestServer::caFile(), "Login", R"(["u","p"])",
                         "ListInvoices", "[{}]", "FormatRial", "[1000]"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"data\":{\"token\":\"t1\"},\"message\":\"\",\"success\":true}\n"
            "{\"data\":[{\"amount\":1500000,\"id\":1}],\"success\":true}\n"
            "\"1,000\"\n");
  EXPECT_EQ(server.lastRequest().body, R"({"action":"list_invoices","token":"t1","data":{}})");
}

TEST(Appcall, TimeLimitAndFailures) {
  TestServer server;
  server.reply({.status = 200, .body = "{", .mode = Reply::Mode::StallAfterHeader, .delay = std::chrono::seconds(30)});
  ToolRun r = appcall({"--server", server.url(), "--ca", TestServer::caFile(), "--timeout-ms", "1500", "GetReport", "[{}]"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({"message":")" + std::string(tarnel::api::kErrRead) + "\",\"success\":false}\n");

  // Without the CA the server is not trusted.
  server.reply({.body = R"({"success":true})"});
  r = appcall({"--server", server.url(), "GetReport", "[{}]"});
  EXPECT_EQ(r.out, R"({"message":")" + std::string(tarnel::api::kErrConnect) + "\",\"success\":false}\n");
}

TEST(Appcall, DecodingErrorsStopWithStatus2) {
  TestServer server;
  server.reply({.body = R"({"success":true})"});
  ToolRun r = appcall({"--server", server.url(), "--ca", TestServer::caFile(), "FormatRial", "[5]", "GetRecord",
                   R"(["sale","12"])", "FormatRial", "[6]"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\"5\"\n");
  EXPECT_EQ(server.requestCount(), 0u);

  EXPECT_EQ(appcall({"--server", server.url(), "Nope", "[]"}).status, 2);
  EXPECT_EQ(appcall({"--server", server.url(), "FormatRial"}).status, 2);
  EXPECT_EQ(appcall({"FormatRial", "[1]"}).status, 2);
  EXPECT_EQ(appcall({"--server", server.url(), "--timeout-ms", "0", "FormatRial", "[1]"}).status, 2);
  EXPECT_EQ(appcall({"--server", server.url(), "--ca", "/nonexistent", "FormatRial", "[1]"}).status, 2);
  EXPECT_EQ(appcall({"--server", server.url(), "--ca", APPCALL_PATH, "FormatRial", "[1]"}).status, 2);
}

}  // namespace
