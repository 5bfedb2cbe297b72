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

// A stretch of a text already read in the writer's form while the rest of it still arrived
// (arriving_text.h): the elements of one array from its first element to the start of a later
// one, each followed by its comma, read `depth` deep (the depth the scan counts for the array's
// elements), their UTF-8 checked too. Offsets into the text; from == to: nothing.
struct CheckedStretch {
  std::size_t from = 0;
  std::size_t to = 0;
  int depth = 0;
};

// writtenMembers with another threshold for the reading in two halves (tests: the smallest), and
// a stretch of this same text that need not be read again: reaching that array's first element
// at that depth, the reading goes on from its end. The answer is the one without it.
std::optional<std::vector<WrittenMember>> writtenMembers(std::string_view text, std::size_t splitFrom,
                                                         const CheckedStretch& checked = {});

// Whether `block` is array elements `depth` deep in the writer's form, each followed by a comma
// (the last one its last byte), all of its UTF-8 valid: a piece of a stretch as it is checked.
bool writtenElements(std::string_view block, int depth);

}  // namespace tarnel::json
