// UTF-8 to UTF-16, for the page's process: the engine's strings are UTF-16, and making one from
// UTF-16 code units costs its copies, less than the engine's own decoding of UTF-8.
// Kept free of any window toolkit so the host's tests reach it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnel::shell {

// Writes the UTF-16 code units of `utf8` to `out` (room for utf8.size() units is always enough)
// and gives their count; nothing when `utf8` is not well-formed UTF-8 (an overlong form, a
// surrogate, past U+10FFFF, a sequence cut short or a stray continuation byte).
std::optional<std::size_t> toUtf16(std::string_view utf8, char16_t* out);

// The same (in the same room), a text of kHalvesFrom bytes or more in two halves at once: a
// second thread finds where the second half's units start and decodes it there (one core's
// decoding of a long list, and the first touch of the pages it writes, would otherwise be a part
// of its wait).
inline constexpr std::size_t kHalvesFrom = 1 << 20;
std::optional<std::size_t> toUtf16InHalves(std::string_view utf8, char16_t* out);

}  // namespace tarnel::shell
