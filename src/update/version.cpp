#include "update/version.h"

#include <limits>

namespace tarnel::update {
namespace {

std::int64_t parsePart(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate towards the sign's end of the range so that the most negative value fits.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t n = 0;
  for (char c : part) {
    const int d = c - '0';
    if (negative) {
      if (n < (kMin + d) / 10) return kMin;
      n = n * 10 - d;
    } else {
      if (n > (kMax - d) / 10) return kMax;
      n = n * 10 + d;
    }
  }
  return n;
}

}  // namespace

std::vector<std::int64_t> parseVersion(std::string_view v) {
  // Only ASCII letters matter below ("v" and digits), so ASCII lower-casing is enough.
  std::size_t start = 0;
  if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) start = 1;
  std::vector<std::int64_t> parts;
  for (;;) {
    const std::size_t dot = v.find('.', start);
    parts.push_back(parsePart(v.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool CompareVersions(std::string_view a, std::string_view b) {
  const auto pa = parseVersion(a);
  const auto pb = parseVersion(b);
  const std::size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < pa.size() ? pa[i] : 0;
    const std::int64_t y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace tarnel::update
