#include "shell/utf16_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using tarnel::shell::toUtf16;

namespace {

std::optional<std::u16string> decoded(const std::string& utf8) {
  std::u16string out(utf8.size(), u'\0');
  const auto count = toUtf16(utf8, out.data());
  if (!count) return std::nullopt;
  out.resize(*count);
  return out;
}

void encode(char32_t c, std::string& to) {
  if (c < 0x80) {
    to += static_cast<char>(c);
  } else if (c < 0x800) {
    to += static_cast<char>(0xC0 | (c >> 6));
    to += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    to += static_cast<char>(0xE0 | (c >> 12));
    to += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    to += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    to += static_cast<char>(0xF0 | (c >> 18));
    to += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    to += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    to += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append(char32_t c, std::u16string& to) {
  if (c < 0x10000) {
    to += static_cast<char16_t>(c);
  } else {
    to += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    to += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// Whether `s` is well-formed UTF-8, read straight from the table of well-formed byte sequences.
bool wellFormed(const std::string& s) {
  auto in = [&](std::size_t i, int lo, int hi) {
    return i < s.size() && static_cast<unsigned char>(s[i]) >= lo && static_cast<unsigned char>(s[i]) <= hi;
  };
  for (std::size_t i = 0; i < s.size();) {
    const int b = static_cast<unsigned char>(s[i]);
    if (b <= 0x7F) i += 1;
    else if (b >= 0xC2 && b <= 0xDF && in(i + 1, 0x80, 0xBF)) i += 2;
    else if (b == 0xE0 && in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (b == 0xED && in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF)) i += 3;
    else if (b == 0xF0 && in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else if (b >= 0xF1 && b <= 0xF3 && in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else if (b == 0xF4 && in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF)) i += 4;
    else return false;
  }
  return true;
}

}  // namespace

TEST(Utf16Text, DecodesEveryLengthOfSequenceOnEitherSideOfAsciiRuns) {
  const std::string run(37, 'a');  // longer than one 16-byte step, not a multiple of it
  const std::u16string run16(37, u'a');
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"", u""},
      {"{\"name\":\"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\"}", u"{\"name\":\"سلام\"}"},
      {run + "\xDB\xB1\xDB\xB4\xDB\xB0\xDB\xB4" + run, run16 + u"۱۴۰۴" + run16},
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", u"\u0080\u07FF\u0800\uFFFF"},
      {"\xE2\x80\xA8" + run + "\xF0\x9F\x98\x80", u"\u2028" + run16 + u"\U0001F600"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& [utf8, utf16] : cases) EXPECT_EQ(decoded(utf8), utf16) << utf8;
}

TEST(Utf16Text, RefusesWhatIsNotWellFormedWhereverItStands) {
  const std::vector<std::string> faults = {
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong forms
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80",      // surrogates
      "\xED\xBF\xBF",
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xD8",              // cut short
      "\xE2\x80",
      "\xF0\x9F\x98",
      "\xD8\x41",          // a lead followed by ASCII
  };
  const std::string run(20, 'x');
  for (const auto& fault : faults)
    for (const auto& text : {fault, run + fault, fault + run, run + "\xD8\xB3" + fault + run})
      EXPECT_EQ(decoded(text), std::nullopt) << text;
}

// Generated texts of every kind of character, then each with one byte changed: the decoding
// gives the characters encoded, and refuses exactly what the table of well-formed bytes refuses.
TEST(Utf16Text, AgreesWithTheDefinitionOnGeneratedTexts) {
  std::mt19937 random(25);
  const std::vector<std::pair<char32_t, char32_t>> ranges = {
      {0x20, 0x7E}, {0x600, 0x6FF}, {0x80, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFFFF}, {0x10000, 0x10FFFF}};
  for (int t = 0; t < 3000; ++t) {
    std::string utf8;
    std::u16string utf16;
    const int length = std::uniform_int_distribution<int>(0, 60)(random);
    for (int k = 0; k < length; ++k) {
      const bool ascii = std::uniform_int_distribution<int>(0, 2)(random) == 0;
      const auto [lo, hi] = ascii ? ranges[0] : ranges[std::uniform_int_distribution<std::size_t>(1, ranges.size() - 1)(random)];
      const int repeat = ascii ? std::uniform_int_distribution<int>(1, 40)(random) : 1;
      const char32_t c = std::uniform_int_distribution<char32_t>(lo, hi)(random);
      for (int r = 0; r < repeat; ++r) {
        encode(c, utf8);
        append(c, utf16);
      }
    }
    ASSERT_EQ(decoded(utf8), utf16);
    if (utf8.empty()) continue;
    std::string changed = utf8;
    changed[std::uniform_int_distribution<std::size_t>(0, changed.size() - 1)(random)] =
        static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    ASSERT_EQ(decoded(changed).has_value(), wellFormed(changed)) << changed;
  }
}

// A long text decoded in two halves at once reads as it does in one, wherever its middle falls
// (inside a two- or four-byte character or in ASCII), and a fault in either half, or a character
// cut by the middle, refuses the whole.
TEST(Utf16Text, HalvesReadAsTheWhole) {
  using tarnel::shell::kHalvesFrom;
  using tarnel::shell::toUtf16InHalves;
  const auto halves = [](const std::string& utf8) -> std::optional<std::u16string> {
    std::u16string out(utf8.size(), u'\0');
    const auto count = toUtf16InHalves(utf8, out.data());
    if (!count) return std::nullopt;
    out.resize(*count);
    return out;
  };
  // A two-byte, a four-byte and an ASCII character over and over, behind 0 to 14 bytes of ASCII:
  // the middle falls on every byte of the seven.
  const std::string body = "\xD8\xB3\xF0\x9F\x98\x80" "a";
  for (std::size_t pad = 0; pad < 2 * body.size(); ++pad) {
    std::string text(pad, 'a');
    while (text.size() < kHalvesFrom + 4096) text += body;
    const auto whole = decoded(text);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(halves(text), whole) << pad;
  }
  std::string text(kHalvesFrom + 100, 'x');
  text.replace(10, 2, "\xD8\xB3");
  ASSERT_TRUE(halves(text).has_value());
  EXPECT_EQ(halves(text)->size(), text.size() - 1);
  // A first half of stray four-byte leads: counted as two units each, more than its bytes.
  std::string leads = std::string(kHalvesFrom / 2, '\xF8') + std::string(kHalvesFrom / 2, 'x');
  EXPECT_EQ(halves(leads), std::nullopt);
  for (const std::size_t at : {std::size_t{20}, text.size() / 2, text.size() - 5}) {
    std::string faulty = text;
    faulty[at] = '\x80';
    EXPECT_EQ(halves(faulty), std::nullopt) << at;
  }
  std::string cut = text;  // a three-byte character whose last byte is replaced by ASCII at the middle
  cut.replace(cut.size() / 2 - 2, 3, "\xE2\x80x");
  EXPECT_EQ(halves(cut), std::nullopt);
}
