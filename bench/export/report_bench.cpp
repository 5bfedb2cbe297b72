// ExportReport on 100,000 rows. Prints "seconds=… maxrss_kb=… rss_before_kb=…".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "export/excel.h"
#include "rows.h"

static long currentRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

int main() {
  const auto rows = bench::makeRows<tarnel::excel::Row>(100000);
  const long before = currentRssKb();
  const auto t0 = std::chrono::steady_clock::now();
  const auto res = tarnel::excel::ExportReport(rows, "گزارش سامانه حسابداری زلماوی - دارمیک");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!res.ok()) {
    std::fprintf(stderr, "export failed: %s\n", res.error.c_str());
    return 1;
  }
  std::remove(res.path.c_str());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("seconds=%.4f maxrss_kb=%ld rss_before_kb=%ld\n", secs, ru.ru_maxrss, before);
  return 0;
}
