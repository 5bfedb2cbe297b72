#include "json/written_form.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "json/writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnel::json {
namespace {

// Bytes inside a string that need a closer look: the closing quote, an escape, what the writer
// escapes ("<", ">", "&"), controls (never valid raw) and the first byte of U+2028/U+2029. Other
// bytes are copied by the writer as they are (the text's UTF-8 is checked as a whole first).
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&', '\xE2'}) t[c] = true;
  return t;
}();

// The first byte of kStringStop at or after p, or `end`. Sixteen bytes at a time where the
// vector unit allows: Persian text is almost all bytes of multi-byte characters.
inline const char* nextStringStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), lt = _mm_set1_epi8('<'),
                gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&'), e2 = _mm_set1_epi8('\xE2'),
                space = _mm_set1_epi8(' ');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Controls: below the space as signed bytes, but not the bytes from 0x80 (negative).
    const __m128i control = _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, space));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, e2)), control));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// a < b by bytes, for the short keys of records without a library call for each.
inline bool keyBefore(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return a.size() < b.size();
}

constexpr bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr char kHex[] = "0123456789abcdef";

// Whether the writer writes the character `v` as a \u escape (lower-case hex) rather than as
// itself or a short escape.
bool writerEscapes(unsigned v) {
  switch (v) {
    case '\n': case '\r': case '\t': case '\b': case '\f': return false;  // short escapes
    case '<': case '>': case '&': case 0x2028: case 0x2029: return true;
    default: return v < 0x20;
  }
}

// Whether `checked` can be a stretch of `text`: inside it, from an array's first element to the
// start of a later one.
bool usable(const CheckedStretch& checked, std::string_view text) {
  return checked.from > 0 && checked.from < checked.to && checked.to < text.size() && text[checked.from - 1] == '[' &&
         text[checked.to - 1] == ',';
}

// Reads a text as far as it is valid JSON in the writer's form; each step answers false at the
// first byte that is not, and the whole text is then left to the reader.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t splitFrom, const CheckedStretch& checked = {})
      : p_(text.data()), end_(text.data() + text.size()), splitFrom_(splitFrom) {
    if (usable(checked, text)) {
      checkedFrom_ = text.data() + checked.from;
      checkedTo_ = text.data() + checked.to;
      checkedDepth_ = checked.depth;
    }
  }

  // Elements each followed by a comma to the text's end (the block of writtenElements).
  bool elementsToEnd(int depth) {
    depth_ = depth;
    do {
      if (!value() || !take(',')) return false;
    } while (p_ != end_);
    return true;
  }

  std::optional<std::vector<WrittenMember>> members() {
    std::vector<WrittenMember> out;
    skipSpace();
    if (!take('{')) return std::nullopt;
    skipSpace();
    if (!take('}')) {
      for (;;) {
        std::string_view k;
        if (!key(k)) return std::nullopt;
        skipSpace();
        if (!take(':')) return std::nullopt;
        skipSpace();
        const char* start = p_;
        const bool long_array = p_ != end_ && *p_ == '[' && static_cast<std::size_t>(end_ - p_) >= splitFrom_;
        if (!(long_array ? arrayInTwo() : value())) return std::nullopt;
        out.push_back({k, {start, static_cast<std::size_t>(p_ - start)}});
        skipSpace();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
        skipSpace();
      }
    }
    skipSpace();
    if (p_ != end_) return std::nullopt;
    return out;
  }

 private:
  static constexpr int kMaxDepth = 512;

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return false;
    p_ += word.size();
    return true;
  }

  // Keys in strictly ascending byte order, so none repeats (the writer keeps one of each).
  bool object() {
    if (++depth_ > kMaxDepth) return false;
    ++p_;
    if (!take('}')) {
      std::string_view last;
      for (bool first = true;; first = false) {
        std::string_view k;
        if (!key(k) || (!first && !keyBefore(last, k)) || !take(':') || !value()) return false;
        last = k;
        if (take('}')) break;
        if (!take(',')) return false;
      }
    }
    --depth_;
    return true;
  }

  bool array() {
    if (++depth_ > kMaxDepth) return false;
    ++p_;
    if (skipChecked() || !take(']')) {
      for (;;) {
        if (!value()) return false;
        if (take(']')) break;
        if (!take(',')) return false;
      }
    }
    --depth_;
    return true;
  }

  // At an array's first element (its depth counted): past the elements already read, when this
  // is where the checked stretch begins, to the element after them.
  bool skipChecked() {
    if (!stretchAt(p_, depth_)) return false;
    p_ = checkedTo_;
    return true;
  }

  // Whether the checked stretch begins at `first`, an array's first element read `depth` deep.
  bool stretchAt(const char* first, int depth) const { return first == checkedFrom_ && depth == checkedDepth_; }

  // A long array (a list of records) read in two halves at once: the second from an element
  // boundary guessed near the middle (the first "},{" followed by the first record's first key,
  // where one record ends and the next begins, not merely one of its lines), the first up to the
  // guess. The guess counts only when the first half comes to it exactly, after a comma between
  // this array's own elements; otherwise (it lay inside a string or a nested value, or past the
  // array) the first half reads on to the end and the second's answer is dropped. Either way
  // the answer is the one a single reading gives.
  bool arrayInTwo() {
    const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
    // What is left to read: the elements after a checked stretch, if it is this array's.
    const std::size_t skipped = stretchAt(p_ + 1, depth_ + 1) ? static_cast<std::size_t>(checkedTo_ - p_) : 0;
    const bool records = rest.size() > 3 && rest.compare(1, 2, "{\"") == 0;
    const std::size_t firstKeyEnd = records ? rest.find('"', 3) : std::string_view::npos;
    if (firstKeyEnd == std::string_view::npos || rest.size() - skipped < splitFrom_) return value();
    const std::string boundary = "}," + std::string(rest.substr(1, firstKeyEnd));  // },{"key"
    const std::size_t at = rest.find(boundary, skipped + (rest.size() - skipped) / 2);
    if (at == std::string_view::npos) return value();
    const char* guess = p_ + at + 2;
    Scanner second(std::string_view(guess, static_cast<std::size_t>(end_ - guess)), SIZE_MAX);
    second.depth_ = depth_ + 1;  // among this array's elements
    bool secondRead = false;
    std::jthread reader;
    try {
      reader = std::jthread([&second, &secondRead](std::stop_token stop) {
        try {
          secondRead = second.restOfArray(stop);
        } catch (...) {  // out of memory for a number's text: no answer, as for a fault
        }
      });
    } catch (const std::system_error&) {
      return value();
    }
    const Half first = firstHalf(guess);
    if (first != Half::toGuess) {
      reader.request_stop();  // its answer is not needed: no waiting for it to read on
      reader.join();
      return first == Half::whole;
    }
    reader.join();
    if (!secondRead) return false;
    p_ = second.p_;
    return true;
  }

  enum class Half { failed, whole, toGuess };
  Half firstHalf(const char* guess) {
    if (++depth_ > kMaxDepth) return Half::failed;
    ++p_;
    // The guess lies past the stretch: it was searched for from the stretch's end.
    if (skipChecked() || !take(']')) {
      for (;;) {
        if (!value()) return Half::failed;
        if (take(']')) break;
        if (!take(',')) return Half::failed;
        if (p_ == guess) {
          --depth_;
          return Half::toGuess;
        }
      }
    }
    --depth_;
    return Half::whole;
  }

  // Elements after a comma, to the array's closing bracket (or false when asked to stop).
  bool restOfArray(const std::stop_token& stop) {
    for (;;) {
      if (stop.stop_requested() || !value()) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // A plain key: comparing any other would mean decoding it, so it is left to the reader.
  bool key(std::string_view& k) {
    if (!take('"')) return false;
    const char* start = p_;
    p_ = nextStringStop(p_, end_);
    if (p_ == end_ || *p_ != '"') return false;
    k = {start, static_cast<std::size_t>(p_ - start)};
    ++p_;
    return true;
  }

  bool string() {
    ++p_;
    for (;;) {
      p_ = nextStringStop(p_, end_);
      if (p_ == end_) return false;
      switch (*p_) {
        case '"': ++p_; return true;
        case '\\':
          if (!escape()) return false;
          break;
        case '\xE2':
          // U+2028 and U+2029 (E2 80 A8/A9) raw: the writer escapes them.
          if (end_ - p_ >= 3 && p_[1] == '\x80' && (p_[2] == '\xA8' || p_[2] == '\xA9')) return false;
          ++p_;
          break;
        default: return false;  // "<", ">" or "&" raw, or a control
      }
    }
  }

  bool escape() {
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '"': case '\\': case 'n': case 'r': case 't': case 'b': case 'f': p_ += 2; return true;
      case 'u': break;
      default: return false;  // "\/" among them: the writer writes "/" as it is
    }
    if (end_ - p_ < 6) return false;
    unsigned v = 0;
    for (int i = 2; i < 6; ++i) {
      const char* digit = std::strchr(kHex, p_[i]);
      if (p_[i] == '\0' || digit == nullptr) return false;  // upper-case hex too: not the writer's
      v = v * 16 + static_cast<unsigned>(digit - kHex);
    }
    if (!writerEscapes(v)) return false;
    p_ += 6;
    return true;
  }

  // Integers below 2^53 (16 digits at most), but "-0", are written as they read; every other
  // number must be the writer's text of the double it reads as.
  bool number() {
    const char* start = p_;
    take('-');
    const char* digits = p_;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    const std::size_t n = static_cast<std::size_t>(p_ - digits);
    if (n == 0 || (n > 1 && *digits == '0')) return false;
    const bool whole = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    const bool exact = n < 16 || (n == 16 && std::memcmp(digits, "9007199254740992", 16) < 0);
    const bool minusZero = digits != start && n == 1 && *digits == '0';
    if (whole && exact && !minusZero) return true;
    if (plainFraction(digits, n)) return true;
    while (p_ < end_ && (isDigit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' || *p_ == '-')) ++p_;
    double d;
    const auto read = std::from_chars(start, p_, d);
    if (read.ec != std::errc() || read.ptr != p_) return false;
    number_.clear();
    writeNumber(number_, d);
    return number_ == std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

  // A fraction "I.F" (no exponent, F not ending in 0) of at most 15 significant digits, at
  // least 0.000001 in size: the double it reads as has these digits for its shortest form (15
  // digits always come back from a double), which the writer lays out in this same fixed form.
  // Such a number is the writer's without the round trip. `digits` is I, of `n` digits.
  bool plainFraction(const char* digits, std::size_t n) {
    if (p_ == end_ || *p_ != '.') return false;
    const char* fraction = p_ + 1;
    const char* q = fraction;
    while (q < end_ && isDigit(*q)) ++q;
    const std::size_t nf = static_cast<std::size_t>(q - fraction);
    if (nf == 0 || fraction[nf - 1] == '0' || (q != end_ && (*q == 'e' || *q == 'E'))) return false;
    std::size_t significant = n + nf;
    if (n == 1 && *digits == '0') {
      std::size_t zeros = 0;
      while (fraction[zeros] == '0') ++zeros;  // stops: the last digit is not a zero
      if (zeros > 5) return false;              // below 0.000001: the writer's exponent form
      significant = nf - zeros;
    }
    if (significant > 15) return false;
    p_ = q;
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t splitFrom_;
  int depth_ = 0;
  const char* checkedFrom_ = nullptr;  // the checked stretch, when there is one
  const char* checkedTo_ = nullptr;
  int checkedDepth_ = -1;
  std::string number_;  // a number as the writer writes it, kept for reuse
};

}  // namespace

namespace {

// A long text's UTF-8 checked in two halves at once, split before an ASCII byte: no character's
// bytes cross it, so the halves are valid exactly when the whole is.
bool validUtf8(std::string_view text, std::size_t splitFrom) {
  if (text.size() >= splitFrom) {
    std::size_t middle = text.size() / 2;
    while (middle < text.size() && static_cast<unsigned char>(text[middle]) >= 0x80) ++middle;
    const std::string_view first = text.substr(0, middle), second = text.substr(middle);
    bool secondValid = false;
    try {
      std::jthread checker([&] { secondValid = simdjson::validate_utf8(second.data(), second.size()); });
      const bool firstValid = simdjson::validate_utf8(first.data(), first.size());
      checker.join();
      return firstValid && secondValid;
    } catch (const std::system_error&) {  // no thread to be had: one check on this one
    }
  }
  return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace

std::optional<std::vector<WrittenMember>> writtenMembers(std::string_view text, std::size_t splitFrom,
                                                         const CheckedStretch& checked) {
  // The stretch's UTF-8 was checked as it came; it begins and ends before an ASCII byte.
  if (!usable(checked, text)) {
    if (!validUtf8(text, splitFrom)) return std::nullopt;
  } else if (!validUtf8(text.substr(0, checked.from), splitFrom) || !validUtf8(text.substr(checked.to), splitFrom)) {
    return std::nullopt;
  }
  return Scanner(text, splitFrom, checked).members();
}

bool writtenElements(std::string_view block, int depth) {
  return !block.empty() && simdjson::validate_utf8(block.data(), block.size()) &&
         Scanner(block, SIZE_MAX).elementsToEnd(depth);
}

std::optional<std::vector<WrittenMember>> writtenMembers(std::string_view text) {
  return writtenMembers(text, kSplitFrom);
}

}  // namespace tarnel::json
