#include "json/written_form.h"

#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel::json {
namespace {

// Bytes inside a string that need a closer look: the closing quote, an escape, what the writer
// escapes ("<", ">", "&"), and the first byte of U+2028/U+2029. Controls cannot occur (the
// reader refuses them raw) and other non-ASCII bytes are valid UTF-8, which the writer copies.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '\\', '<', '>', '&', '\xE2'}) t[c] = true;
  return t;
}();

// The first byte of kStringStop at or after p; one is there before `end` (the closing quote).
// Sixteen bytes at a time where the vector unit allows: Persian text is almost all bytes of
// multi-byte characters, which this copes with without a look at each.
inline const char* nextStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'), e2 = _mm_set1_epi8('\xE2');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt))),
        _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, e2)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  (void)end;
#endif
  while (!kStringStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr char kHex[] = "0123456789abcdef";

// The six characters the writer gives a \u escape it writes, or nothing when it writes the
// character another way.
bool writerEscapes(unsigned v) {
  switch (v) {
    case '\n': case '\r': case '\t': case '\b': case '\f': return false;  // short escapes
    case '<': case '>': case '&': case 0x2028: case 0x2029: return true;
    default: return v < 0x20;
  }
}

// Walks one value of a text the strict reader accepts, noting whether it is in the writer's form:
// no whitespace, keys in strictly ascending byte order (so none repeats) and plain (see key()),
// strings escaped as the writer escapes, and numbers as the writer writes them.
class Scanner {
 public:
  Scanner(const char* p, const char* end) : p_(p), end_(end) {}

  bool written = true;

  // The members of the object the text holds, each value judged on its own; the object's own
  // layout is not judged.
  std::vector<MemberValue> members() {
    std::vector<MemberValue> out;
    skipSpace();
    ++p_;  // '{'
    skipSpace();
    while (*p_ != '}') {
      bool plain;
      const std::string_view k = key(plain);
      skipSpace();
      ++p_;  // ':'
      skipSpace();
      written = true;
      const char* start = p_;
      value();
      out.push_back({k, {start, static_cast<std::size_t>(p_ - start)}, written});
      skipSpace();
      if (*p_ == ',') {
        ++p_;
        skipSpace();
      }
    }
    return out;
  }

  void value() {
    switch (*p_) {
      case '{': object(); return;
      case '[': array(); return;
      case '"': string(); return;
      case 't': case 'n': p_ += 4; return;
      case 'f': p_ += 5; return;
      default: number(); return;
    }
  }


 private:
  // Whitespace inside a value is read past, and noted: the writer writes none.
  void space() {
    if (p_ < end_ && isSpace(*p_)) written = false;
    skipSpace();
  }
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // A key's text between its quotes, and whether it holds anything but characters the writer
  // copies as they are (an escape, "<", ">", "&", or a character from U+2000 on that may be one
  // it escapes): such a key is left to the writer, as comparing it would mean decoding it.
  std::string_view key(bool& plain) {
    const char* start = ++p_;
    plain = true;
    for (p_ = nextStringStop(p_, end_); *p_ != '"'; p_ = nextStringStop(p_, end_)) {
      plain = false;
      p_ += *p_ == '\\' ? 2 : 1;
    }
    return {start, static_cast<std::size_t>(p_++ - start)};
  }

  void object() {
    ++p_;
    space();
    std::string_view last;
    for (bool first = true; *p_ != '}'; first = false) {
      bool plain;
      const std::string_view k = key(plain);
      if (!plain || (!first && !(last < k))) written = false;
      last = k;
      space();
      ++p_;  // ':'
      space();
      value();
      space();
      if (*p_ == ',') {
        ++p_;
        space();
      }
    }
    ++p_;
  }

  void array() {
    ++p_;
    space();
    while (*p_ != ']') {
      value();
      space();
      if (*p_ == ',') {
        ++p_;
        space();
      }
    }
    ++p_;
  }

  void string() {
    ++p_;
    for (;;) {
      p_ = nextStringStop(p_, end_);
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return;
      }
      if (c == '\\') {
        escape();
      } else if (c == '\xE2') {
        // U+2028 and U+2029 (E2 80 A8/A9) raw: the writer escapes them.
        if (p_[1] == '\x80' && (p_[2] == '\xA8' || p_[2] == '\xA9')) written = false;
        ++p_;
      } else {
        written = false;  // "<", ">" or "&" raw
        ++p_;
      }
    }
  }

  void escape() {
    const char c = p_[1];
    if (c != 'u') {
      if (c == '/') written = false;  // the writer writes "/" as it is
      p_ += 2;
      return;
    }
    unsigned v = 0;
    for (int i = 2; i < 6; ++i) {
      const char h = p_[i];
      v = v * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (!writerEscapes(v)) {
      written = false;
    } else {
      const char expected[4] = {kHex[v >> 12], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
      if (std::memcmp(p_ + 2, expected, 4) != 0) written = false;  // upper-case hex
    }
    p_ += 6;
  }

  void number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const std::size_t n = static_cast<std::size_t>(p_ - digits);
    const bool whole = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    while (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' || *p_ == '-' ||
                         (*p_ >= '0' && *p_ <= '9')))
      ++p_;
    // Integers below 2^53 (16 digits at most), but "-0", are written as they read; every other
    // number as the double it reads as.
    const bool exact = n < 16 || (n == 16 && std::memcmp(digits, "9007199254740992", 16) < 0);
    const bool minusZero = digits != start && n == 1 && *digits == '0';
    if (whole && exact && !minusZero) return;
    const std::string_view token(start, static_cast<std::size_t>(p_ - start));
    double d;
    const auto read = std::from_chars(token.data(), token.data() + token.size(), d);
    if (read.ec != std::errc() || read.ptr != p_) {
      written = false;
      return;
    }
    number_.clear();
    writeNumber(number_, d);
    if (number_ != token) written = false;
  }

  const char* p_;
  const char* end_;
  std::string number_;  // a number as the writer writes it, kept for reuse
};

}  // namespace

std::vector<MemberValue> memberValues(std::string_view object) {
  return Scanner(object.data(), object.data() + object.size()).members();
}

}  // namespace tarnel::json
