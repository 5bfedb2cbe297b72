// CheckForUpdate as the page receives it: the exact JSON text through the bindings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "api/client.h"
#include "app/app.h"
#include "app/bindings.h"
#include "test_server.h"
#include "update/manager.h"

using namespace std::chrono_literals;
using tarnel::testing::TestServer;

namespace tarnel::app {
namespace {

std::string checkForUpdate(update::Manager* manager) {
  // The API client plays no part in the update check.
  api::Client client("https://127.0.0.1:9/accounting/api.php", 1s);
  App app(client, manager);
  const CallOutcome out = invoke(app, "CheckForUpdate", "[]");
  EXPECT_TRUE(out.ok) << out.text;
  return out.text;
}

TEST(CheckForUpdate, MapForEachOutcome) {
  struct Case {
    const char* name;
    int status;
    std::string manifest;
    std::string want;
  };
  const Case cases[] = {
      {"newer and mandatory", 200,
       R"({"version":"v1.0.1","mandatory":true,"changelog":"<b>&","download_url":"https://h/a.exe"})",
       R"({"available":true,"changelog":"\u003cb\u003e\u0026","current":"1.0.0","download_url":"https://h/a.exe","latest":"v1.0.1","mandatory":true})"},
      {"same version, mandatory still passed on", 200, R"({"version":"1.0.0","mandatory":true})",
       R"({"available":false,"changelog":"","current":"1.0.0","download_url":"","latest":"1.0.0","mandatory":true})"},
      {"older version", 200, R"({"Version":"0.9"})",
       R"({"available":false,"changelog":"","current":"1.0.0","download_url":"","latest":"0.9","mandatory":false})"},
      {"min_version above the running one: mandatory", 200, R"({"version":"1.2.0","min_version":"1.1"})",
       R"({"available":true,"changelog":"","current":"1.0.0","download_url":"","latest":"1.2.0","mandatory":true})"},
      {"min_version at the running one: as the manifest says", 200, R"({"version":"1.2.0","min_version":"v1.0.0"})",
       R"({"available":true,"changelog":"","current":"1.0.0","download_url":"","latest":"1.2.0","mandatory":false})"},
      {"a size that is not a number: read as if not given", 200, R"({"version":"1.2.0","size":"3 MB"})",
       R"({"available":true,"changelog":"","current":"1.0.0","download_url":"","latest":"1.2.0","mandatory":false})"},
      {"404", 404, "", R"({"available":false,"error":"سرور بروزرسانی در دسترس نیست"})"},
      {"invalid manifest", 200, R"({"version":2})",
       R"({"available":false,"error":"فایل اطلاعات بروزرسانی نامعتبر است"})"},
      {"no version", 200, R"({"mandatory":true})",
       R"({"available":false,"error":"نسخه جدید مشخص نشده است"})"},
  };
  TestServer server;
  auto manager = update::NewManager(server.url("/accounting/lastet.json"), 5s, TestServer::caPem());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply({.status = c.status, .body = c.manifest});
    EXPECT_EQ(checkForUpdate(manager.get()), c.want);
  }
}

TEST(CheckForUpdate, WithoutAManagerNothingIsAvailable) {
  EXPECT_EQ(checkForUpdate(nullptr), R"({"available":false,"error":"بررسی بروزرسانی ممکن نشد"})");
}

}  // namespace
}  // namespace tarnel::app
