/*
 * Checks how version texts become numbers and when one version counts as newer than another.
 * parseVersion cuts a text at its dots into 64-bit parts, where a part that is not a whole number
 * counts 0 and one out of range is clamped to the nearest limit. CompareVersions takes the running
 * version first and tells whether the second is newer, and its tests expect the same reading:
 * "1.0.0-rc1" ends in 0, so it ties with 1.0.0.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnel::update {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseVersion, ReadsEachPartOrZero) {
  struct Case {
    std::string text;
    std::vector<std::int64_t> want;
  };
  // One bad part does not spoil the others: "1.x.3" still yields 1, 0, 3. A sign needs digits
  // after it, so "+4" is 4 but a lone "+" is 0.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0}},
      {"v1.2.3", {1, 2, 3}},
      {"V1.2.3", {1, 2, 3}},
      {"vv1", {0}},  // only one "v" is dropped
      {"", {0}},
      {"1..2", {1, 0, 2}},
      {"1.0.", {1, 0, 0}},
      {"+4.-5.-0", {4, -5, 0}},
      {"1.0.0-beta", {1, 0, 0}},
      {"1.x.3", {1, 0, 3}},
      {" 2.0.0", {0, 0, 0}},
      {"2.0 .1", {2, 0, 1}},
      {"1.+.-", {1, 0, 0}},
      {"007.010", {7, 10}},
      {"9223372036854775807.9223372036854775808", {kMax, kMax}},
      {"99999999999999999999999.-9223372036854775808.-9223372036854775809", {kMax, kMin, kMin}},
      {"1.\xd9\xa1.2", {1, 0, 2}},  // an Arabic-Indic digit is not a digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseVersion(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(CompareVersions, AgainstTheRunningVersion) {
  struct Case {
    std::string latest;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0", false},
      {"1.0.1", true},
      {"v1.0.1", true},
      {"V1.0.1", true},
      {"1.0.0.1", true},
      {"1.1.0", true},
      {"2.0.0", true},
      {"1.0", false},      // the missing third part counts 0
      {"0.9.9", false},    // never a downgrade
      {"1.0.0-rc1", false},
      {"1.0.0rc", false},
      {"1.beta.0", false},
      {" 2.0.0", false},   // a leading blank spoils the first part
      {"", false},
      {"99999999999999999999.0.0", true},
      {"1.0.-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions("1.0.0", c.latest), c.newer) << '"' << c.latest << '"';
  }
}

TEST(CompareVersions, ComparesPartsAsNumbersBothWays) {
  // Compared as text, "1.10.0" would sort before "1.2.0"; as numbers, 10 is greater than 2.
  EXPECT_TRUE(CompareVersions("1.2.0", "1.10.0"));
  EXPECT_FALSE(CompareVersions("1.10.0", "1.2.0"));
  EXPECT_FALSE(CompareVersions("1.0.0.1", "1.0.0"));
  EXPECT_TRUE(CompareVersions("1.0", "1.0.0.1"));
  // Both saturate to the same number, so neither is newer.
  EXPECT_FALSE(CompareVersions("9223372036854775807", "9223372036854775808"));
  EXPECT_FALSE(CompareVersions("9223372036854775808", "9223372036854775807"));
  // The first text clamps to kMin, -9223372036854775808, which is one below the second, so the
  // second is newer.
  EXPECT_TRUE(CompareVersions("-9223372036854775809", "-9223372036854775807"));
}

}  // namespace
}  // namespace tarnel::update
