#include "workbook_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace tarnel::testing {
namespace fs = std::filesystem;

ScratchTempDir::ScratchTempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tarnel-export-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  if (const char* old = std::getenv("TMPDIR")) {
    hadTmpdir_ = true;
    oldTmpdir_ = old;
  }
  setenv("TMPDIR", path_.c_str(), 1);
}

ScratchTempDir::~ScratchTempDir() {
  if (hadTmpdir_) {
    setenv("TMPDIR", oldTmpdir_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchTempDir::privatePath() const {
  return path_ + "/tarnel-accounting-" + std::to_string(::geteuid());
}

std::vector<std::string> ScratchTempDir::files() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(privatePath())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string reportJson(const ExpectedReport& e) {
  std::string json = "{\"title\":" + jsonString(e.title) + ",\"period\":" + jsonString(e.period) + ",\"rows\":[";
  for (std::size_t i = 0; i < e.rows.size(); ++i) {
    const auto& r = e.rows[i];
    if (i) json += ',';
    json += "[" + jsonString(r.date) + "," + jsonString(r.type) + "," + jsonString(r.desc) + "," +
            std::to_string(r.amount) + "]";
  }
  json += "],\"lines\":[";
  for (std::size_t i = 0; i < e.lines.size(); ++i) {
    if (i) json += ',';
    json += "[" + jsonString(e.lines[i].first) + "," + std::to_string(e.lines[i].second) + "]";
  }
  json += "],\"total\":" + std::to_string(e.total);
  if (e.vat) {
    auto figures = [](const ExpectedSeason& s) {
      return std::to_string(s.sales) + "," + std::to_string(s.purchases) + "," + std::to_string(s.difference);
    };
    json += ",\"vat\":{\"seasons\":[";
    for (std::size_t i = 0; i < e.vat->seasons.size(); ++i)
      json += std::string(i ? "," : "") + "[" + jsonString(e.vat->seasons[i].name) + "," + figures(e.vat->seasons[i]) + "]";
    json += "],\"total\":[" + figures(e.vat->total) + "]}";
  }
  return json + "}";
}

std::string listJson(const std::vector<ExpectedReport>& candidates) {
  std::string json = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) json += ',';
    json += reportJson(candidates[i]);
  }
  return json + "]";
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Paths come from mkdtemp and the build tree: no quote characters in them.
std::string runChecker(const std::vector<std::pair<std::string, std::string>>& workbookAndJson) {
  std::string cmd = quoted(TARNEL_CHECK_PYTHON) + " " + quoted(TARNEL_CHECK_SCRIPT);
  std::vector<std::string> expectedFiles;
  for (const auto& [workbook, json] : workbookAndJson) {
    const std::string expected = workbook + ".expected.json";
    std::ofstream(expected, std::ios::binary) << json;
    expectedFiles.push_back(expected);
    cmd += " " + quoted(workbook) + " " + quoted(expected);
  }
  cmd += " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\n(checker failed)";
  } else {
    out = "could not run the checker";
  }
  for (const auto& f : expectedFiles) fs::remove(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::string checkWorkbook(const std::string& workbook, const std::string& title,
                          const std::vector<ExpectedRow>& rows, std::int64_t total,
                          const std::string& period, const std::optional<ExpectedVat>& vat,
                          const std::vector<std::pair<std::string, std::int64_t>>& lines) {
  return runChecker({{workbook, reportJson({title, rows, total, period, vat, lines})}});
}

std::string checkWorkbooks(const std::vector<OneOf>& checks) {
  std::vector<std::pair<std::string, std::string>> args;
  for (const auto& c : checks) args.emplace_back(c.workbook, listJson(c.candidates));
  return runChecker(args);
}

}  // namespace tarnel::testing
