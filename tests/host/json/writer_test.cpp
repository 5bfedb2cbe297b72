#include "json/writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace json = tarnel::json;
using json::Value;

namespace {

struct NumberCase {
  double in;
  const char* out;
};

TEST(Writer, DoublesInShortestFormWithPlainOrExponentLayout) {
  const NumberCase cases[] = {
      {1500000.0, "1500000"},
      {2.5, "2.5"},
      {1e21, "1e+21"},
      {5e-7, "5e-7"},
      {-5e-7, "-5e-7"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      // Shortest digits padded with zeros, not the exact binary value 123456789012345683968.
      {1.2345678901234568e20, "123456789012345680000"},
      {999999999999999868928.0, "999999999999999900000"},
      {1.23e-18, "1.23e-18"},
      {1e300, "1e+300"},
      {-1.5e300, "-1.5e+300"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-42.0, "-42"},
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {1e17, "100000000000000000"},
      {123.456, "123.456"},
      {-0.000123, "-0.000123"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(Value(c.in)), c.out) << c.out;
}

TEST(Writer, HostIntegersAsPlainDigits) {
  EXPECT_EQ(json::write(Value(std::int64_t{12})), "12");
  EXPECT_EQ(json::write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(json::write(Value(std::numeric_limits<std::int64_t>::max())), "9223372036854775807");
}

struct TextCase {
  std::string_view in;
  const char* out;
};

TEST(Writer, TextEscaping) {
  using namespace std::string_view_literals;
  const TextCase cases[] = {
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"\u2028x\u2029", R"("\u2028x\u2029")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\x01\x1f\x7f"sv, "\"\\u0001\\u001f\x7f\""},
      {"nul\0x"sv, R"("nul\u0000x")"},
      {"خرید کالا", "\"خرید کالا\""},
      {"\U0001F600\u00e9", "\"\U0001F600\u00e9\""},
      {"\u2027\u202a", "\"\u2027\u202a\""},  // neighbours of the separators stay as they are
      // Each byte that is not part of a well-formed sequence becomes one \ufffd.
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xd8", R"("\ufffd")"},                                // truncated at the end
      {"\xd8" "a", R"("\ufffda")"},                           // truncated before ASCII
      {"\xe2\x80", R"("\ufffd\ufffd")"},                      // truncated separator
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, 3 bytes
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"\x80\xd8\xa7", "\"\\ufffd\xd8\xa7\""},                // stray continuation, then alef
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                   // a real U+FFFD is a character
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(Value(c.in)), c.out) << c.out;
}

TEST(Writer, MapsSortedByKeyBytesAtEveryDepthRecordsInDeclaredOrder) {
  Value page = Value::object();
  page.set("total_amount", 1500.0);
  page.set("date", "1404/01/05");
  Value line = Value::object();
  line.set("unit_price", 1000.0);
  line.set("product_name", "A");
  page.set("lines", json::Array{line});
  page.set("Z", true);
  page.set("\xd8\xa7", nullptr);
  page.set("a_b", 1.0);
  page.set("ab", 2.0);
  EXPECT_EQ(json::write(page),
            R"({"Z":true,"a_b":1,"ab":2,"date":"1404/01/05","lines":[{"product_name":"A","unit_price":1000}],"total_amount":1500,")"
            "\xd8\xa7\":null}");

  Value record = Value::orderedObject();
  record.set("z", Value::object());
  record.set("a", json::Array{});
  record.asObject().front().value.set("y", 1.0);
  record.asObject().front().value.set("b", 2.0);
  EXPECT_EQ(json::write(record), R"({"z":{"b":2,"y":1},"a":[]})");
}

TEST(Writer, RepeatedMapKeyWrittenOnceWithItsLastValue) {
  json::Object members{{"b", 1.0}, {"a", 2.0}, {"b", 3.0}, {"a", 4.0}, {"c", 5.0}};
  EXPECT_EQ(json::write(Value(members)), R"({"a":4,"b":3,"c":5})");
  // Large maps take the other sorting path; the rule is the same.
  json::Object many;
  for (int i = 40; i >= 0; --i) many.push_back({"k" + std::to_string(i % 20), double(i)});
  const std::string text = json::write(Value(many));
  EXPECT_EQ(text.substr(0, 24), R"({"k0":0,"k1":1,"k10":10,)");
}

TEST(Writer, NonFiniteNumbersAreRefused) {
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    Value nested = Value::object();
    nested.set("a", json::Array{Value(1.0), Value(bad)});
    EXPECT_FALSE(json::tryWrite(nested).has_value());
    EXPECT_EQ(json::write(nested), R"({"a":[1,null]})");
  }
  EXPECT_EQ(json::tryWrite(Value(json::Array{Value(0.5), Value()})), "[0.5,null]");
}

}  // namespace
