// Version texts as the update manifest publishes them ("1.0.0", "v1.2", "1.0.0-beta").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnel::update {

// Reads a version text as numbers, one per dot-separated part. A leading "v" or "V" is
// dropped; a part that is not a plain signed decimal integer reads as 0, and a number
// beyond the signed 64-bit range reads as the nearest end of it.
std::vector<std::int64_t> parseVersion(std::string_view v);

// True when version a is older than version b. Missing trailing parts count as 0, so
// "1.0" equals "1.0.0"; a lower version is never "newer".
bool CompareVersions(std::string_view a, std::string_view b);

}  // namespace tarnel::update
