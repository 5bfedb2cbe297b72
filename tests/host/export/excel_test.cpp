#include "export/excel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "workbook_check.h"

namespace {
namespace fs = std::filesystem;
using tarnel::excel::ExportReport;
using tarnel::excel::Row;
using tarnel::excel::WriteReport;
using tarnel::testing::checkWorkbook;
using tarnel::testing::ExpectedRow;
using tarnel::testing::ScratchTempDir;

const std::string kTitle = "گزارش سامانه حسابداری زلماوی - دارمیک";

std::vector<ExpectedRow> expectedOf(const std::vector<Row>& rows) {
  std::vector<ExpectedRow> out;
  for (const Row& r : rows) out.push_back({r.Date, r.Type, r.Desc, r.Amount});
  return out;
}

TEST(ExportReport, WritesEveryCellStyleAndDimension) {
  ScratchTempDir tmp;
  // Persian and Latin text, markup characters, an empty description, a negative amount.
  const std::vector<Row> rows = {
      {"1404/01/05", "فاکتور خرید", "INV-<7> & \"co\"", 1250000},
      {"1404/02/10", "دریافتی", "", -300},
      {"", "فاکتور فروش", "فروش به مشتری، نقدی", 9007199254740000},
  };
  auto res = ExportReport(rows, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(res.error, "");
  EXPECT_EQ(checkWorkbook(res.path, kTitle, expectedOf(rows), 1250000 - 300 + 9007199254740000),
            "OK");
}

TEST(ExportReport, EmptyReportHasTitleHeaderAndZeroTotal) {
  ScratchTempDir tmp;
  auto res = ExportReport({}, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(checkWorkbook(res.path, kTitle, {}, 0), "OK");
}

TEST(ExportReport, NamesThePeriodOnTheLineUnderTheTitle) {
  ScratchTempDir tmp;
  const std::string period = "دوره: از ۱۴۰۴/۰۷/۰۱ تا ۱۴۰۴/۰۹/۳۰ (پاییز ۱۴۰۴)";
  const std::vector<Row> rows = {{"1404/07/01", "دریافتی", "", 5}};
  auto res = ExportReport(rows, kTitle, period);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(checkWorkbook(res.path, kTitle, expectedOf(rows), 5, period), "OK");
}

// The report's own sums stand under the total, each its label and amount in the total's style,
// and are not added into it.
TEST(ExportReport, TheReportsOwnSumsFollowTheTotalOutsideIt) {
  ScratchTempDir tmp;
  const std::vector<Row> rows = {{"1404/07/01", "دریافتی", "", 5}, {"1404/07/02", "فاکتور خرید", "P-7", 7}};
  auto res = ExportReport(rows, kTitle, "", nullptr, {{"دریافت‌شده", 40}, {"پرداخت‌شده", -3}});
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(checkWorkbook(res.path, kTitle, expectedOf(rows), 12, "", std::nullopt, {{"دریافت‌شده", 40}, {"پرداخت‌شده", -3}}), "OK");
  // A checker that did not look past the total would pass a workbook without them.
  EXPECT_NE(checkWorkbook(res.path, kTitle, expectedOf(rows), 12), "OK");
}

TEST(ExportReport, PathIsTheSecondsStampInTheUsersPrivateTemporaryFolder) {
  ScratchTempDir tmp;
  const std::time_t before = std::time(nullptr);
  auto res = ExportReport({{"1404/01/01", "دریافتی", "x", 1}}, kTitle);
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(res.ok()) << res.error;

  const fs::path p(res.path);
  EXPECT_EQ(p.parent_path().string(), tmp.privatePath());
  // The folder is the user's alone, the file readable by its owner only; nothing else is
  // left beside it (no partial file, no scratch files of the writer).
  struct stat st{};
  ASSERT_EQ(::lstat(tmp.privatePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(res.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string name = p.filename().string();
  ASSERT_EQ(name.rfind("report-", 0), 0u) << name;
  ASSERT_EQ(name.substr(name.size() - 5), ".xlsx") << name;
  const long long secs = std::stoll(name.substr(7, name.size() - 12));
  EXPECT_GE(secs, before);
  EXPECT_LE(secs, after);
  EXPECT_EQ(tmp.files(), std::vector<std::string>{name});
}

TEST(ExportReport, TrailingSlashInTmpdirIsNotDoubled) {
  ScratchTempDir tmp;
  setenv("TMPDIR", (tmp.path() + "/").c_str(), 1);
  auto res = ExportReport({}, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(fs::path(res.path).parent_path().string(), tmp.privatePath());
  EXPECT_EQ(res.path.find("//"), std::string::npos) << res.path;
}

TEST(ExportReport, SaveFailureGivesNoPathAndAnError) {
  ScratchTempDir tmp;
  setenv("TMPDIR", (tmp.path() + "/missing/dir").c_str(), 1);
  auto res = ExportReport({{"1404/01/01", "دریافتی", "x", 1}}, kTitle);
  EXPECT_FALSE(res.ok());
  EXPECT_EQ(res.path, "");
  EXPECT_NE(res.error, "");
}

TEST(ExportReport, AnExistingFileIsOverwritten) {
  ScratchTempDir tmp;
  // Pre-fill every name the export can pick within the next seconds with junk.
  const std::time_t now = std::time(nullptr);
  fs::create_directory(tmp.privatePath());
  for (std::time_t t = now; t < now + 5; ++t)
    std::ofstream(tmp.privatePath() + "/report-" + std::to_string(t) + ".xlsx") << std::string(100000, 'x');
  auto res = ExportReport({{"1404/01/01", "دریافتی", "x", 7}}, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(checkWorkbook(res.path, kTitle, {{"1404/01/01", "دریافتی", "x", 7}}, 7), "OK");
}

// Whatever holds the next name, a link included, is replaced; nothing is written through it.
TEST(ExportReport, APlantedLinkAtTheNextNameIsReplacedNotFollowed) {
  ScratchTempDir tmp;
  fs::create_directory(tmp.privatePath());
  const std::string target = tmp.path() + "/elsewhere.txt";
  std::ofstream(target) << "untouched";
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 5; ++t)
    fs::create_symlink(target, tmp.privatePath() + "/report-" + std::to_string(t) + ".xlsx");
  auto res = ExportReport({{"1404/01/01", "دریافتی", "x", 7}}, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_FALSE(fs::is_symlink(res.path));
  EXPECT_EQ(checkWorkbook(res.path, kTitle, {{"1404/01/01", "دریافتی", "x", 7}}, 7), "OK");
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "untouched");
}

// A folder under the private name that is not a private folder of this user is refused:
// a link to somewhere else, or a folder another user made (checkable when running as root).
TEST(ExportReport, APlantedFolderIsRefused) {
  ScratchTempDir tmp;
  fs::create_directory(tmp.path() + "/theirs");
  fs::create_directory_symlink(tmp.path() + "/theirs", tmp.privatePath());
  auto res = ExportReport({}, kTitle);
  EXPECT_FALSE(res.ok());
  EXPECT_NE(res.error.find("is not a folder of this user"), std::string::npos) << res.error;
  EXPECT_TRUE(fs::is_empty(tmp.path() + "/theirs"));
  if (::geteuid() == 0) {
    fs::remove(tmp.privatePath());
    fs::create_directory(tmp.privatePath());
    ASSERT_EQ(::chown(tmp.privatePath().c_str(), 4242, 4242), 0);
    res = ExportReport({}, kTitle);
    EXPECT_FALSE(res.ok());
    EXPECT_TRUE(fs::is_empty(tmp.privatePath()));
  }
  // A folder of ours that others could enter is closed before use.
  fs::remove(tmp.privatePath());
  fs::create_directory(tmp.privatePath());
  fs::permissions(tmp.privatePath(), fs::perms::all);
  res = ExportReport({}, kTitle);
  ASSERT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(fs::status(tmp.privatePath()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ExportReport, ConcurrentExportsInOneSecondLeaveOneWholeReport) {
  ScratchTempDir tmp;
  // Reports of different lengths saved at the same moment, a few rounds of them: every file
  // that results must hold exactly one of them, never a mix (a shorter save over a longer
  // one would leave the longer one's tail behind).
  constexpr int kThreads = 6, kRounds = 3;
  std::vector<std::vector<Row>> reports(kThreads);
  std::vector<tarnel::testing::ExpectedReport> expected(kThreads);
  for (int k = 0; k < kThreads; ++k) {
    for (int i = 0; i < 150 * (k + 1); ++i)
      reports[k].push_back({"1404/01/01", "دریافتی", "r" + std::to_string(k) + "-" + std::to_string(i), k + 1});
    expected[k] = {"t" + std::to_string(k), expectedOf(reports[k]), 150LL * (k + 1) * (k + 1)};
  }
  std::vector<tarnel::testing::OneOf> checks;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<tarnel::excel::SaveResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
      threads.emplace_back([&, k] { results[k] = ExportReport(reports[k], expected[k].title); });
    for (auto& t : threads) t.join();

    std::set<std::string> paths;
    for (auto& r : results) {
      ASSERT_TRUE(r.ok()) << r.error;
      paths.insert(r.path);
    }
    // Copied aside: the next round may reuse a name.
    for (const auto& path : paths) {
      const fs::path p(path);
      const std::string kept =
          (p.parent_path() / ("round" + std::to_string(round) + "-" + p.filename().string())).string();
      fs::copy_file(path, kept);
      tarnel::testing::OneOf check{kept, {}};
      for (int k = 0; k < kThreads; ++k)
        if (results[k].path == path) check.candidates.push_back(expected[k]);
      checks.push_back(std::move(check));
    }
  }
  EXPECT_EQ(tarnel::testing::checkWorkbooks(checks), "OK");
}

TEST(WriteReport, TextBeyondTheCellLimitKeepsItsBeginning) {
  ScratchTempDir tmp;
  // Two-byte characters, so a cut in the middle of one would show up as broken text.
  std::string longDesc;
  for (int i = 0; i < 33000; ++i) longDesc += "ش";
  const std::string path = tmp.path() + "/long.xlsx";
  ASSERT_EQ(WriteReport({{"1404/01/01", "دریافتی", longDesc, 5}}, "t", path), "");
  EXPECT_EQ(checkWorkbook(path, "t", {{"1404/01/01", "دریافتی", longDesc.substr(0, 32767 * 2), 5}}, 5),
            "OK");
}

}  // namespace
