#include "shell/utf16_text.h"

#include <cstdint>
#include <cstring>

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

}  // namespace tarnel::shell
