/*
 * Checks which texts the JSON reader accepts and what values it makes of them. Accepted values are
 * mostly compared after being written back, so those expectations also depend on the writer's key
 * order, escapes and number format. Other tests look at the parsed value directly where writing
 * would hide a detail, such as the number type, repaired text or repeated members. The last test
 * parses from several threads at once to exercise state shared between calls.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"

namespace json = tarnel::json;
using namespace std::string_view_literals;

namespace {

struct ReadCase {
  std::string_view in;
  const char* written;  // what the value reads as, written back by the writer
};

TEST(Reader, AcceptsExactlyOneValue) {
  // Each number is read as a double, so large integers lose digits: 18446744073709551615 rounds to
  // 2 to the power 64, and its shortest digits are written as 18446744073709552000. A value too
  // small for a double, like 1e-400, is accepted as 0.
  const ReadCase cases[] = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"\"\"", "\"\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"b":[1,2.50,-3e2],"a":{"y":null,"x":false}})",
       R"({"a":{"x":false,"y":null},"b":[1,2.5,-300]})"},
      {R"(["\u0041\u00e9\u06cc\ud83d\ude00","\/\"\\\b\f\n\r\t"])",
       "[\"A\u00e9\u06cc\U0001F600\",\"/\\\"\\\\\\b\\f\\n\\r\\t\"]"},
      {R"("\u0000")", R"("\u0000")"},
      {"1500000.0", "1500000"},
      {"1E2", "100"},
      {"1e-400", "0"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"[-0,0,\"-0\"]", "[-0,0,\"-0\"]"},
      {"{\"d\":\"2025-03-01\",\"n\":-0,\"m\":[1,\n-0]}", R"({"d":"2025-03-01","m":[1,-0],"n":-0})"},
      {"[\"a,-0\",-0.5,-0e1]", R"(["a,-0",-0.5,-0])"},
      {"18446744073709551615", "18446744073709552000"},
      {"-9223372036854775809", "-9223372036854776000"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"[12345678901234567890123,1]", "[1.2345678901234568e+22,1]"},
      {"\"a<b\"", R"("a\u003cb")"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.in);
    ASSERT_TRUE(v.has_value()) << c.in;
    EXPECT_EQ(json::write(*v), c.written) << c.in;
  }
}

TEST(Reader, RefusesMalformedText) {
  const std::string deep = std::string(1025, '[') + std::string(1025, ']');
  // The sv suffix on "[1]\0" keeps the trailing NUL, making four bytes; a plain literal would end
  // at the bracket and be valid. Numbers too large for a double are refused, unlike those too
  // small.
  const std::string_view cases[] = {
      "", " ", "\xEF\xBB\xBF{}", "\xEF\xBB\xBFnull", "1 2", "{} x", "{}}", "[1,]", "{\"a\":1,}",
      "{'a':1}", "{a:1}", "{\"a\"}", "{\"a\":}", "[", "]", "\"abc", "tru", "nul", "True",
      "01", "-01", "[-00]", "1.", ".5", "+1", "-", "1e", "0x10", "NaN", "Infinity", "-Infinity",
      "1e400", "-1e400", "[1e999]",
      "\"a\x01\"", "\"tab\there\"", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"",
      "\xff", "[\xff]", "\xd8\xa7", "1\xff",
      "\x0c" "1", "\xc2\xa0" "1", "[1]\0"sv, "/*c*/1", "1//c", deep,
  };
  for (std::string_view c : cases) EXPECT_FALSE(json::parse(c).has_value()) << c;
  // The deepest accepted nesting is checked beside the refused 1025, so a shift of the limit by
  // one in either direction fails.
  EXPECT_TRUE(json::parse(std::string(1024, '[') + std::string(1024, ']')).has_value());
}

TEST(Reader, EveryNumberIsADouble) {
  auto v = json::parse("[12, 1.5, -7, 18446744073709551615, -0]");
  ASSERT_TRUE(v);
  for (const auto& item : v->asArray()) EXPECT_TRUE(item.isDouble());
  // An integer zero has no sign, so minus zero survives only as a double, and signbit is what
  // tells it from plain zero.
  EXPECT_TRUE(std::signbit(v->asArray()[4].asNumber()));
}

TEST(Reader, UnreadableTextBytesAndLoneSurrogatesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const ReadCase cases[] = {
      {"\"a\xff" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xe2\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xed\xa0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\U00010000"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, not an escape
      {"\"\\\"\xff\"", "\"\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.in);
    ASSERT_TRUE(v && v->isString()) << c.in;
    EXPECT_EQ(v->asString(), c.written) << c.in;
  }
  // Keys too, and the rest of the document is still read in full.
  auto v = json::parse("{\"k\xff\":[\"\\udfff\", 12345678901234567890123, -0]}");
  ASSERT_TRUE(v);
  // The long number and the minus zero follow the repaired texts, showing that the repair changes
  // neither their values nor the sign.
  EXPECT_EQ(json::write(*v), "{\"k" + fffd + "\":[\"" + fffd + "\",1.2345678901234568e+22,-0]}");
  // The repair never makes a malformed text acceptable.
  for (std::string_view bad : {"[\"\xff\",]"sv, "\"\\ud800"sv, "[-0,]"sv, "\"\xff\" 1"sv,
                               "[123456789012345678901234567890"sv, "\"\\ud800\\u12\""sv})
    EXPECT_FALSE(json::parse(bad).has_value()) << bad;
}

TEST(Reader, ObjectsKeepEveryMemberInOrderAndFindTakesTheLast) {
  auto v = json::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v && v->isObject());
  const auto& members = v->asObject();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(v->find("b")->asNumber(), 3.0);
  // The keys run b, a, b, neither sorted nor unique. Code that walks the members meets b twice,
  // while find returns 3 and not 1.
  EXPECT_FALSE(v->ordered());
}

}  // namespace

namespace {

// Calls read replies on threads of their own and share the spare parsers.
TEST(Reader, ConcurrentReadsShareParsersSafely) {
  std::vector<std::thread> threads;
  // The threads only count mismatches here, and the single check runs after all of them have been
  // joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 150; ++i) {
        // The padding length jumps up and down, for example 481 at i = 13 and 18 at i = 14, so a
        // reused parser often meets a short text after a longer one.
        std::string body = "{\"t\":" + std::to_string(t) + ",\"i\":[" + std::to_string(i) +
                           ",\"" + std::string(static_cast<std::size_t>(i * 37 % 500), 'x') + "\"]}";
        if (i % 10 == 0) body += "x";  // some malformed ones in between
        auto v = json::parse(body);
        // A malformed body counts as wrong when it is accepted. For the others, the test for a
        // missing value comes first, so the lookups run only on a parsed object, and they compare
        // both numbers to catch a result mixed up with another thread's.
        if (i % 10 == 0 ? v.has_value()
                        : !v || v->find("t")->asNumber() != t ||
                              v->find("i")->asArray()[0].asNumber() != i)
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
