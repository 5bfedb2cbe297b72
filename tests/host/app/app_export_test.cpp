// ExportExcel through the App, with a recording opener: nothing is launched.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/client.h"
#include "app/app.h"
#include "app/bindings.h"
#include "json/reader.h"
#include "json/writer.h"
#include "workbook_check.h"

namespace {
namespace fs = std::filesystem;
namespace json = tarnel::json;
using namespace std::chrono_literals;
using tarnel::testing::checkWorkbook;
using tarnel::testing::ScratchTempDir;

const std::string kPageTitle = "گزارش سامانه حسابداری زلماوی - دارمیک";

// Remembers every path it is given and answers `opens`.
struct RecordingOpener {
  struct Record {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> paths;
    bool opens = true;
  };
  std::shared_ptr<Record> rec = std::make_shared<Record>();

  std::function<bool(const std::string&)> fn() const {
    return [rec = rec](const std::string& path) {
      std::lock_guard<std::mutex> lock(rec->m);
      rec->paths.push_back(path);
      rec->cv.notify_all();
      return rec->opens;
    };
  }
  bool waitForCalls(std::size_t n) const {
    std::unique_lock<std::mutex> lock(rec->m);
    return rec->cv.wait_for(lock, 5s, [&] { return rec->paths.size() >= n; });
  }
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(rec->m);
    return rec->paths;
  }
};

class ExportExcelTest : public ::testing::Test {
 protected:
  ScratchTempDir tmp;
  // Never reached: ExportExcel does not talk to the server.
  tarnel::api::Client client{"https://127.0.0.1:9/accounting/api.php", 1s};
  tarnel::app::App app{client};
  RecordingOpener opener;

  void SetUp() override { app.fileOpener = opener.fn(); }

  json::Value call(std::string_view argsJson) {
    auto out = tarnel::app::invoke(app, "ExportExcel", argsJson);
    EXPECT_TRUE(out.ok) << out.text;
    auto v = json::parse(out.text);
    return v ? *v : json::Value();
  }
};

TEST_F(ExportExcelTest, PageRowsBecomeWorkbookRowsAndTheFileIsOpened) {
  // Numbers from the page arrive as doubles: fractions are cut toward zero; values of the
  // wrong kind become empty text or 0; a duplicate key counts with its last value.
  const json::Value res = call(R"([[
    {"date":"1404/01/05","type":"فاکتور خرید","desc":"INV-1","amount":250.75},
    {"date":14040105,"type":"دریافتی","desc":"","amount":-12.9},
    {"date":"1404/02/01","type":null,"desc":true,"amount":"123"},
    {"amount":false},
    {},
    {"date":"a","date":"b","amount":7,"amount":8}
  ], ")" + kPageTitle + R"(", ""])");
  ASSERT_TRUE(res.isObject());
  const std::string path = res.find("path") ? res.find("path")->asString() : "";
  ASSERT_FALSE(path.empty()) << json::write(res);
  EXPECT_EQ(json::write(res), R"({"message":"فایل اکسل باز شد","opened":true,"path":)" +
                                  json::write(json::Value(path)) + R"(,"success":true})");
  EXPECT_EQ(fs::path(path).parent_path().string(), tmp.privatePath());
  EXPECT_EQ(checkWorkbook(path, kPageTitle,
                          {{"1404/01/05", "فاکتور خرید", "INV-1", 250},
                           {"", "دریافتی", "", -12},
                           {"1404/02/01", "", "", 0},
                           {"", "", "", 0},
                           {"", "", "", 0},
                           {"b", "", "", 8}},
                          250 - 12 + 8),
            "OK");

  // Opened before the answer, which says so.
  EXPECT_EQ(opener.paths(), std::vector<std::string>{path});
}

// The workbook is there either way; only an opener that says it opened it makes it "open".
TEST_F(ExportExcelTest, AWorkbookNothingOpenedIsNotSaidToBeOpenAndTheAnswerSaysWhereItIs) {
  opener.rec->opens = false;
  const json::Value res = app.ExportExcel({}, "t");
  const std::string path = res.find("path")->asString();
  EXPECT_EQ(json::write(res), R"({"message":)" +
                                  json::write(json::Value("فایل اکسل ساخته شد ولی برنامه‌ای آن را باز نکرد. فایل در این مسیر است: " + path)) +
                                  R"(,"opened":false,"path":)" + json::write(json::Value(path)) + R"(,"success":true})");
  EXPECT_TRUE(fs::exists(path));
  app.fileOpener = nullptr;
  EXPECT_EQ(app.ExportExcel({}, "t").find("opened")->asBool(), false);
}

TEST_F(ExportExcelTest, ThePagesPeriodLineGoesUnderTheTitle) {
  const json::Value res = call(R"([[{"date":"1404/07/09","type":"دریافتی","amount":3}],"t","دوره: ۱۴۰۴/۰۷/۰۹"])");
  ASSERT_TRUE(res.find("path")) << json::write(res);
  EXPECT_EQ(checkWorkbook(res.find("path")->asString(), "t", {{"1404/07/09", "دریافتی", "", 3}}, 3,
                          "دوره: ۱۴۰۴/۰۷/۰۹"),
            "OK");
}

TEST_F(ExportExcelTest, ThePagesOwnSumsGoUnderTheTotal) {
  const json::Value res = call(R"([[{"date":"1404/07/09","type":"دریافتی","amount":3}],"t","",null,
    [{"label":"دریافت‌شده","amount":1500.9},{"label":7,"amount":"2"},{}]])");
  ASSERT_TRUE(res.find("path")) << json::write(res);
  EXPECT_EQ(checkWorkbook(res.find("path")->asString(), "t", {{"1404/07/09", "دریافتی", "", 3}}, 3, "", std::nullopt,
                          {{"دریافت‌شده", 1500}, {"", 0}, {"", 0}}),
            "OK");
}

// The report page's seasons' VAT: a second table under the total, amounts read as the rows' are;
// a period without seasons, or no VAT sent, leaves nothing under the total.
TEST_F(ExportExcelTest, TheSeasonsVatIsASecondTableUnderTheTotal) {
  const json::Value res = call(R"([[{"date":"1404/01/05","type":"فاکتور فروش","amount":1100}],"t","p",)"
                               R"({"seasons":[{"name":"بهار ۱۴۰۴","sales_vat":100,"purchases_vat":30.9,"difference":70},)"
                               R"({"name":7,"sales_vat":"5","difference":-40}],"sales_vat":100,"purchases_vat":70,)"
                               R"("difference":30,"from":null}])");
  ASSERT_TRUE(res.find("path")) << json::write(res);
  EXPECT_EQ(checkWorkbook(res.find("path")->asString(), "t", {{"1404/01/05", "فاکتور فروش", "", 1100}}, 1100, "p",
                          tarnel::testing::ExpectedVat{{{"بهار ۱۴۰۴", 100, 30, 70}, {"", 0, 0, -40}}, {"", 100, 70, 30}}),
            "OK");
  for (const char* none : {R"({"seasons":[],"sales_vat":0})", "null", R"({"seasons":{}})"}) {
    const json::Value plain = call(std::string(R"([[],"t","p",)") + none + "]");
    ASSERT_TRUE(plain.find("path")) << none;
    EXPECT_EQ(checkWorkbook(plain.find("path")->asString(), "t", {}, 0, "p"), "OK") << none;
  }
}

// The page's own sums stand right under the total, the seasons' VAT table after them.
TEST_F(ExportExcelTest, ThePagesOwnSumsComeBeforeTheSeasonsVat) {
  const json::Value res = call(R"([[{"date":"1404/01/05","type":"فاکتور فروش","amount":1100}],"t","p",)"
                               R"({"seasons":[{"name":"بهار ۱۴۰۴","sales_vat":100,"purchases_vat":30,"difference":70}],)"
                               R"("sales_vat":100,"purchases_vat":30,"difference":70},[{"label":"پرداخت‌شده","amount":9}]])");
  ASSERT_TRUE(res.find("path")) << json::write(res);
  EXPECT_EQ(checkWorkbook(res.find("path")->asString(), "t", {{"1404/01/05", "فاکتور فروش", "", 1100}}, 1100, "p",
                          tarnel::testing::ExpectedVat{{{"بهار ۱۴۰۴", 100, 30, 70}}, {"", 100, 30, 70}}, {{"پرداخت‌شده", 9}}),
            "OK");
}

TEST_F(ExportExcelTest, EmptyTitleGetsTheDefault) {
  const json::Value res = app.ExportExcel({}, "");
  ASSERT_EQ(res.find("success")->asBool(), true);
  EXPECT_EQ(checkWorkbook(res.find("path")->asString(), "گزارش سامانه حسابداری ورانا", {}, 0), "OK");
}

TEST_F(ExportExcelTest, AmountsBeyondTheIntegerRangeSaturate) {
  std::vector<json::Value> rows;
  for (double a : {1e300, -1e300}) {
    json::Value row = json::Value::object();
    row.set("amount", a);
    rows.push_back(std::move(row));
  }
  // Converting such a double would be undefined behaviour; the sanitizer build checks it.
  const json::Value res = app.ExportExcel(rows, "t");
  EXPECT_EQ(res.find("success")->asBool(), true);
}

TEST_F(ExportExcelTest, SaveFailureIsReportedAndNothingOpens) {
  setenv("TMPDIR", (tmp.path() + "/missing").c_str(), 1);
  const json::Value res = app.ExportExcel({json::Value::object()}, "t");
  EXPECT_EQ(json::write(res), R"({"message":"خطا در ساخت فایل اکسل","success":false})");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(opener.paths().empty());
}

TEST_F(ExportExcelTest, WithoutAnOpenerTheFileIsOnlySaved) {
  app.fileOpener = nullptr;
  const json::Value res = app.ExportExcel({}, "t");
  ASSERT_EQ(res.find("success")->asBool(), true);
  EXPECT_TRUE(fs::exists(res.find("path")->asString()));
}

TEST_F(ExportExcelTest, TwoExportsInARowEachOpenTheirFile) {
  const json::Value first = app.ExportExcel({}, "first");
  const json::Value second = app.ExportExcel({}, "second");
  ASSERT_TRUE(opener.waitForCalls(2));
  const std::string p1 = first.find("path")->asString(), p2 = second.find("path")->asString();
  // Within one second both name the same file, which then holds the second report.
  EXPECT_EQ(checkWorkbook(p2, "second", {}, 0), "OK");
  if (p1 != p2) {
    EXPECT_EQ(checkWorkbook(p1, "first", {}, 0), "OK");
  }
  EXPECT_EQ(opener.paths().size(), 2u);
}

}  // namespace
