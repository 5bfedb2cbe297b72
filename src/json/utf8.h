// UTF-8 validity, shared by the writer (invalid bytes become \ufffd) and the reader (invalid
// bytes become U+FFFD), so both agree byte for byte on what counts as invalid.
#pragma once

#include <cstddef>

namespace tarnel::json::detail {

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when the byte at p does not start
// one (stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated). Each such
// byte is then replaced on its own.
inline std::size_t utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace tarnel::json::detail
