#include "json/written_form.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace json = tarnel::json;

namespace {

struct Case {
  std::string value;
  bool written;  // whether it is valid JSON in the writer's form
};

// Values in the writer's form, and the nearest ones that are not: what decides whether a reply is
// passed on as it stands or read and written again.
const Case kCases[] = {
    // A record as the server writes it: keys in byte order, lines nested, Persian text, escapes.
    {R"([{"created_at":"2025-03-20 10:15:00","date":"1404/01/02","description":"خرید \u003cنقدی\u003e \u0026 انبار","id":1,"lines":[{"id":1,"invoice_id":1,"line_total":1500,"product_name":"پیچ \"ویژه\"","quantity":1.5,"unit_price":1000}],"total_amount":1500,"version":3}])", true},
    {R"({"a":1,"b":2})", true},
    {R"({"b":1,"a":2})", false},                     // keys out of order
    {R"({"a":1,"a":2})", false},                     // a key twice: the writer keeps the last
    {R"({"a":{"y":1,"x":2}})", false},               // out of order one level down
    {R"({"\u0061":1})", false},                      // an escaped key
    {R"({"a<b":1})", false},                         // a key the writer escapes
    {R"({"a" :1})", false},                          // whitespace
    {"[1,\n2]", false},
    {R"(["\n\r\t\b\f\\\"","\u0001\u001f\u003c\u003e\u0026\u2028\u2029"])", true},
    {R"(["\u003C"])", false},                        // upper-case hex
    {R"(["\/"])", false},                            // the writer writes "/" as it is
    {R"(["\u0041"])", false},                        // a plain letter escaped
    {R"(["\u000a"])", false},                        // the writer writes \n
    {R"(["\ud83d\ude00"])", false},                  // the writer writes the character
    {R"(["\ufffd"])", false},
    {R"(["<"])", false},
    {R"(["&"])", false},
    {"[\"\xE2\x80\xA8\"]", false},                   // U+2028 raw
    {"[\"\xE2\x80\x8C\xE2\x82\xAC\x7F\"]", true},    // other characters: copied
    {"[0,-1,123456789012345,9007199254740991,-9007199254740991]", true},
    {"[9007199254740992,1e+21,1.5,0.000001,1e-7,-2.5,-0]", true},  // as the writer writes doubles
    {"[1e21]", false},
    {"[1.50]", false},
    {"[1.0]", false},
    {"[1e2]", false},
    {"[0.0000001]", false},
    {"[9007199254740993]", false},  // reads as 9007199254740992
    {"[true,false,null,{},[],\"\"]", true},
    {"\"a\"", true},
    {"7", true},
    // Not JSON at all: left to the reader, which refuses them.
    {"[01]", false}, {"[-]", false}, {"[1.]", false}, {"[tru]", false}, {"[nul]", false}, {"[1,]", false},
    {"{\"a\":1,}", false}, {"[1 2]", false}, {"[\"a\x01\"]", false}, {"[\"\\x\"]", false}, {"[\"\\u12g4\"]", false},
    {"[\"abc", false}, {"[\xff]", false}, {"[\"\xff\"]", false}, {"{\"a\"}", false}, {"[", false},
    {std::string(600, '[') + std::string(600, ']'), false},  // deeper than the scanner goes
};

TEST(WrittenForm, TellsTheWritersFormApart) {
  for (const Case& c : kCases) {
    const std::string object = " {\"k\": 1 , \"data\" :" + c.value + " }\n";
    const auto members = json::writtenMembers(object);
    EXPECT_EQ(members.has_value(), c.written) << c.value;
    if (!members) continue;
    ASSERT_EQ(members->size(), 2u) << c.value;
    EXPECT_EQ((*members)[0].key, "k");
    EXPECT_EQ((*members)[0].value, "1");
    EXPECT_EQ((*members)[1].key, "data");
    EXPECT_EQ((*members)[1].value, c.value);
    // Sound: what it calls written the reader takes, and the writer writes it back the same.
    const auto read = json::parse(c.value);
    ASSERT_TRUE(read) << c.value;
    EXPECT_EQ(json::write(*read), c.value);
  }
}

// A number is the writer's exactly when the writer writes the double it reads as back to the
// same text: fractions read without that round trip must agree with it, around every limit of
// the short way (15 significant digits, 0.000001, a trailing zero, an exponent) and at random.
TEST(WrittenForm, FractionsAgreeWithTheWritersOwnText) {
  std::vector<std::string> numbers = {
      "0.5", "-0.5", "0.1", "0.000001", "0.0000019", "0.0000001", "-0.000001", "0.00001", "123456789012345.5",
      "12345678901234.5", "0.123456789012345", "0.1234567890123456", "0.000001234567890123", "0.30000000000000004",
      "99999999999999.9", "999999999999999.9", "1.10", "1.01", "0.0", "5e-1", "1.5E0", "100.25", "0.9999999999999999"};
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 200000; ++i) {
    std::string n = random() % 4 == 0 ? "-" : "";
    const int whole = static_cast<int>(random() % 17);
    n += whole == 0 ? "0" : std::to_string(1 + random() % 9);
    for (int d = 1; d < whole; ++d) n += static_cast<char>('0' + random() % 10);
    n += '.';
    const int zeros = random() % 3 == 0 ? static_cast<int>(random() % 9) : 0;
    n.append(static_cast<std::size_t>(zeros), '0');
    const int fraction = 1 + static_cast<int>(random() % 17);
    for (int d = 0; d < fraction; ++d) n += static_cast<char>('0' + random() % 10);
    numbers.push_back(n);
  }
  for (const std::string& n : numbers) {
    double d = 0;
    const auto read = std::from_chars(n.data(), n.data() + n.size(), d);
    ASSERT_EQ(read.ptr, n.data() + n.size()) << n;
    std::string again;
    json::writeNumber(again, d);
    ASSERT_EQ(json::writtenMembers("{\"q\":" + n + "}").has_value(), again == n) << n << " written as " << again;
  }
}

// The same members, at the same places in the text, or none either way.
void expectSameReading(const std::string& text) {
  const auto whole = json::writtenMembers(text, SIZE_MAX);
  const auto halves = json::writtenMembers(text, 1);
  ASSERT_EQ(whole.has_value(), halves.has_value()) << text;
  if (!whole) return;
  ASSERT_EQ(whole->size(), halves->size()) << text;
  for (std::size_t i = 0; i < whole->size(); ++i) {
    EXPECT_EQ((*whole)[i].key.data(), (*halves)[i].key.data()) << text;
    EXPECT_EQ((*whole)[i].key.size(), (*halves)[i].key.size()) << text;
    EXPECT_EQ((*whole)[i].value.data(), (*halves)[i].value.data()) << text;
    EXPECT_EQ((*whole)[i].value.size(), (*halves)[i].value.size()) << text;
  }
}

std::string records(int n, const std::string& last = "") {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ",{\"a\":" : "{\"a\":") + std::to_string(i) + ",\"b\":\"x\"}";
  if (!last.empty()) out += "," + last;
  return out + "]";
}

// A long list is read in two halves at once, the second from a "},{" guessed near the middle;
// wherever the guess falls, the answer is the single reading's.
TEST(WrittenForm, ALongArrayReadInTwoHalvesAnswersAsOneReading) {
  for (const Case& c : kCases) expectSameReading(" {\"k\": 1 , \"data\" :" + c.value + " }\n");
  const std::string deep = std::string(511, '[') + std::string(511, ']');  // with the list: 512 deep
  const Case split[] = {
      {records(9), true},
      {R"([{"a":"},{\"a\""},{"a":"},{\"a\":"},{"a":"},{"},{"a":"},{"}])", true},  // strings like a boundary
      {R"([{"a":[{"a":1},{"a":2}]},{"a":[{"a":1},{"a":2},{"a":3},{"a":4},{"a":5}]}])", true},  // a nested list's
      {R"([{"a":1},2,"x",{"a":3},[],{"a":4},{"a":5},{"b":6},{"a":7}])", true},  // not all records
      {R"([[{"a":1},{"b":2}],[{"a":1},{"b":2}],[{"a":1},{"b":2}]])", true},  // lists, not records
      {records(9, R"({"b":1,"a":2})"), false},   // a fault after the guess
      {records(9, R"({"a":1})") + "]", false},   // a bracket too many at the end
      {"[{\"b\":1,\"a\":2}," + records(9).substr(1), false},  // a fault before it
      {records(9).substr(0, records(9).size() - 1), false},  // never closed
      {records(9).substr(0, records(9).size() - 1) + ",]", false},
      {records(600, deep), true},                  // as deep as allowed, after the guess
      {records(600, "[" + deep + "]"), false},     // one deeper
  };
  for (const Case& c : split) {
    const std::string text = "{\"data\":" + c.value + ",\"message\":\"\",\"success\":true}";
    EXPECT_EQ(json::writtenMembers(text, 1).has_value(), c.written) << c.value;
    expectSameReading(text);
  }
  // A second half that fails just where the outer object could close: only its own answer tells.
  const std::string cut = "{\"data\":" + records(9).substr(0, records(9).size() - 1) + ",{\"a\":1.50}";
  EXPECT_FALSE(json::writtenMembers(cut, 1));
  expectSameReading(cut);
  // After a list read in two halves, the next member may be as deep as ever, and no deeper.
  for (const auto& [after, written] : {std::pair{"[" + deep + "]", true}, std::pair{"[[" + deep + "]]", false}}) {
    const std::string text = "{\"data\":" + records(600) + ",\"z\":" + after + "}";
    EXPECT_EQ(json::writtenMembers(text, 1).has_value(), written);
    expectSameReading(text);
  }
  // The guess past the end of the first list, inside the next member's list.
  expectSameReading(R"({"data":[{"a":1}],"more":[{"x":1},{"x":2},{"x":3},{"x":4}],"z":[]})");
  EXPECT_TRUE(json::writtenMembers(R"({"data":[{"a":1}],"more":[{"x":1},{"x":2},{"x":3},{"x":4}],"z":[]})", 1));
}

TEST(WrittenForm, OnlyAnObjectAndNothingAfterIt) {
  EXPECT_EQ(json::writtenMembers(" { } ")->size(), 0u);
  for (const char* other : {"[1]", "1", "null", "{} x", "{}}", "\xEF\xBB\xBF{}", "", "{\"a\":1"})
    EXPECT_FALSE(json::writtenMembers(other)) << other;
}

}  // namespace
