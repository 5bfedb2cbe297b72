// Telling whether a JSON text already is what the writer writes, so a large reply in that form
// (our server writes its lists so) is copied through instead of being written again.
#pragma once

#include <string_view>
#include <vector>

namespace tarnel::json {

// One member inside an object's text: its key as it stands between its quotes (escapes not
// undone), its value's text, and whether that text is exactly what json::write gives for the
// value the strict reader reads from it.
struct MemberValue {
  std::string_view key;
  std::string_view text;
  bool written;
};

// The values of `object`'s members, in order. Precondition: `object` is a JSON object the strict
// reader accepts as it stands (whitespace between the members is allowed; the values are judged
// by the writer's rules, which allow none).
std::vector<MemberValue> memberValues(std::string_view object);

}  // namespace tarnel::json
