// Telling whether a JSON text already is what the writer writes, so a large reply in that form
// (our server writes its replies so) is passed on as it stands instead of being read and written
// again.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnel::json {

// One member of an object's text: its key as it stands between its quotes, and its value's text.
struct WrittenMember {
  std::string_view key;
  std::string_view value;
};

// The members of `text`, in order, when it is a JSON object (whitespace allowed around its own
// braces, colons and commas) whose keys are plain (no escape, no "<", ">" or "&", no character
// of U+2000 to U+2FFF, where U+2028 and U+2029 sit) and whose every value is valid JSON, nested at most 512 deep, exactly as json::write
// writes the value the strict reader reads from it. Nothing otherwise: the text is then for the
// reader to judge. A text with members is always one the strict reader accepts.
std::optional<std::vector<WrittenMember>> writtenMembers(std::string_view text);

// From this many bytes left in the text at the start of a member's array value (a list of
// records), the array is read in two halves at once, on a second thread, and a text this long
// has its UTF-8 checked in two halves at once too: the answer is the same.
inline constexpr std::size_t kSplitFrom = 1 << 20;

// writtenMembers with another threshold for the reading in two halves (tests: the smallest).
std::optional<std::vector<WrittenMember>> writtenMembers(std::string_view text, std::size_t splitFrom);

}  // namespace tarnel::json
