#include "shell/utf16_text.h"

#include <cstdint>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel::shell {

namespace {

using Byte = unsigned char;

bool continuation(Byte b) { return (b & 0xC0) == 0x80; }

// Copies the ASCII bytes at the front of `in` (16 at a time) as code units; gives how many.
std::size_t widenAscii(const Byte* in, std::size_t n, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#else
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    if (word & 0x8080808080808080ULL) break;
    for (std::size_t k = 0; k < 8; ++k) out[i + k] = in[i + k];
  }
#endif
  for (; i < n && in[i] < 0x80; ++i) out[i] = in[i];
  return i;
}

// The UTF-16 units of well-formed `utf8`: one for each byte that starts a character, and one more
// for each character past U+FFFF (a four-byte one). Each unit toUtf16 writes, even on text it then
// refuses, is counted here, so it never writes past this count.
std::size_t unitsOf(std::string_view utf8) {
  const auto* in = reinterpret_cast<const Byte*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t units = 0, i = 0;
#if defined(__SSE2__)
  const __m128i belowLead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i fromFourByteLead = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // As signed bytes, continuation bytes (0x80-0xBF) are those below 0xC0, four-byte leads
    // (0xF0-0xFF) those above 0xEF and below zero.
    const int follow = _mm_movemask_epi8(_mm_cmplt_epi8(bytes, belowLead));
    const int four = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, fromFourByteLead), _mm_cmplt_epi8(bytes, zero)));
    units += 16 - static_cast<std::size_t>(__builtin_popcount(follow)) + static_cast<std::size_t>(__builtin_popcount(four));
  }
#endif
  for (; i < n; ++i) units += !continuation(in[i]) + (in[i] >= 0xF0);
  return units;
}

}  // namespace

std::optional<std::size_t> toUtf16(std::string_view utf8, char16_t* out) {
  const auto* in = reinterpret_cast<const Byte*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0, o = 0;
  while (i < n) {
    const std::size_t ascii = widenAscii(in + i, n - i, out + o);
    i += ascii;
    o += ascii;
    if (i == n) break;
    const Byte lead = in[i];
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || n - i < length) return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if (!continuation(in[i + k])) return std::nullopt;
      c = (c << 6) | (in[i + k] & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(c);
    }
    i += length;
  }
  return o;
}

std::optional<std::size_t> toUtf16InHalves(std::string_view utf8, char16_t* out) {
  if (utf8.size() < kHalvesFrom) return toUtf16(utf8, out);
  std::size_t split = utf8.size() / 2;
  while (split < utf8.size() && continuation(static_cast<Byte>(utf8[split]))) ++split;
  const std::string_view first = utf8.substr(0, split), second = utf8.substr(split);
  std::size_t placed = 0;
  std::optional<std::size_t> firstCount, secondCount;
  try {
    // The first half writes below `placed`, the second from it on: they never share a unit.
    std::jthread other([&] {
      placed = unitsOf(first);
      // Well-formed text has no more units than bytes; more (stray lead bytes) would put the
      // second half past the room, and the text is refused anyway.
      if (placed <= first.size()) secondCount = toUtf16(second, out + placed);
    });
    firstCount = toUtf16(first, out);
  } catch (...) {  // no thread to be had: all of it on this one
    return toUtf16(utf8, out);
  }
  if (!firstCount || !secondCount || *firstCount != placed) return std::nullopt;
  return placed + *secondCount;
}

}  // namespace tarnel::shell
