// What both readers do before giving up on a text simdjson refuses: a few inputs are meant to be
// read that the parser does not take as they are.
#pragma once

#include <string>
#include <string_view>

namespace tarnel::json::detail {

// The parser refuses bytes that are not UTF-8 (read as U+FFFD), \u escapes of unpaired
// surrogates (read as U+FFFD), integers beyond 64 bits (read as doubles like any number), and
// the DOM reads "-0" as the integer 0 (it is the double -0). Rewrites the text so the parser
// reads those as intended. Only those spots change; structure is never touched, so a malformed
// text stays malformed. Returns false when nothing changed.
bool repairForParser(std::string_view text, std::string& out);

// Whether the text may hold the number -0: "-0" after a delimiter and not followed by more of
// a number. Dates and codes inside texts ("2025-03-01") mostly do not qualify; the few that do
// only cost the slower exact pass.
bool mayHoldMinusZero(std::string_view text);

}  // namespace tarnel::json::detail
