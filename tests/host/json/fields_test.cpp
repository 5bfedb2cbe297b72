/*
 * Decodes short JSON texts into a record through a table of key names and target pointers, then
 * checks which targets changed. The decode helper starts from a fresh record for each text, so its
 * initial values show which keys found no match. The tests cover key folding, wrong types, null
 * and generic values, and the last one checks the key comparison directly.
 */
#include "json/fields.h"

#include <gtest/gtest.h>

#include <array>

#include "json/reader.h"
#include "json/writer.h"

namespace json = tarnel::json;

namespace {

// A manifest-like record: texts, a boolean, a number and a generic value.
struct Sample {
  // The initial values differ from what the matching cases store: "keep" or -1 after a decode
  // means that no key reached the field.
  std::string version = "keep";
  bool mandatory = false;
  double size = -1;
  std::optional<json::Value> extra;
};

struct Outcome {
  bool ok;
  Sample s;
};

Outcome decode(std::string_view text) {
  Outcome o{false, {}};
  // The table holds addresses inside the local outcome, so it is used only before the return.
  const std::array<json::Field, 4> fields{{
      {"version", &o.s.version},
      {"mandatory", &o.s.mandatory},
      {"size_kb", &o.s.size},
      {"extra", &o.s.extra},
  }};
  o.ok = json::decodeFields(text, fields);
  return o;
}

TEST(Fields, KeysMatchWithoutLetterCaseUnderUnicodeFolding) {
  struct Case {
    std::string_view in;
    const char* version;
    bool mandatory;
    double size;
  };
  // In the Kelvin sign row the literal is split before the b, since b is a hex digit and would
  // otherwise be read as part of the \xAA escape.
  const Case cases[] = {
      {R"({"version":"2","mandatory":true,"size_kb":3})", "2", true, 3},
      {R"({"VERSION":"2","Mandatory":true,"Size_KB":3})", "2", true, 3},
      {"{\"ver\xC5\xBFion\":\"2\"}", "2", false, -1},         // U+017F LONG S
      {"{\"size_\xE2\x84\xAA" "b\":4}", "keep", false, 4},     // U+212A KELVIN SIGN
      {"{\"VER\xC5\xBFION\":\"2\"}", "2", false, -1},
      {"{\"versi\xC3\xB6n\":\"2\"}", "keep", false, -1},       // other letters do not fold
      {"{\"\xC4\xB0version\":\"2\"}", "keep", false, -1},
      {R"({"version ":"2","versio":"3","xversion":"4"})", "keep", false, -1},
      // A later key wins, whatever its spelling.
      {R"({"version":"1","VERSION":"2"})", "2", false, -1},
      {R"({"Version":"1","version":"2","vErSiOn":"3"})", "3", false, -1},
      {R"({"mandatory":true,"Mandatory":false})", "keep", false, -1},
      // Null leaves a typed field as it is.
      {R"({"version":"1","version":null,"mandatory":null})", "1", false, -1},
      // Unknown keys are ignored, whatever their type.
      {R"({"other":[1,{"a":2}],"version":"5","x":"y"})", "5", false, -1},
  };
  for (const auto& c : cases) {
    Outcome o = decode(c.in);
    ASSERT_TRUE(o.ok) << c.in;
    EXPECT_EQ(o.s.version, c.version) << c.in;
    EXPECT_EQ(o.s.mandatory, c.mandatory) << c.in;
    EXPECT_EQ(o.s.size, c.size) << c.in;
  }
}

TEST(Fields, WrongTypeOrTopLevelFailsTheWholeDecode) {
  // A good member does not rescue a bad one: {"mandatory":true,"mandatory":0} fails on its second
  // value although the first one fits.
  for (std::string_view bad : {
           R"({"mandatory":1})", R"({"mandatory":"true"})", R"({"version":5})",
           R"({"version":["1"]})", R"({"size_kb":"3"})", R"({"size_kb":true})",
           R"({"version":"1","MANDATORY":{}})", R"({"mandatory":true,"mandatory":0})",
           "[]", "[{\"version\":\"1\"}]", "\"x\"", "1", "true", "", "{", "{} {}"}) {
    EXPECT_FALSE(decode(bad).ok) << bad;
  }
}

TEST(Fields, TopLevelNullIsAnObjectWithoutKeys) {
  Outcome o = decode(" null ");
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.s.version, "keep");
  EXPECT_FALSE(o.s.extra.has_value());
}

TEST(Fields, GenericValueTakesAnythingAndNullClearsIt) {
  Outcome o = decode(R"({"extra":{"b":1,"a":[true,"x"]}})");
  ASSERT_TRUE(o.ok && o.s.extra);
  // The writer sorts the keys, so b before a in the input comes back as a before b.
  EXPECT_EQ(json::write(*o.s.extra), R"({"a":[true,"x"],"b":1})");
  o = decode(R"({"extra":"t"})");
  ASSERT_TRUE(o.ok && o.s.extra);
  EXPECT_EQ(o.s.extra->asString(), "t");
  // The second spelling addresses the same field, so its null removes the 1 stored just before. A
  // typed field would have kept its value.
  o = decode(R"({"extra":1,"EXTRA":null})");
  ASSERT_TRUE(o.ok);
  EXPECT_FALSE(o.s.extra.has_value());

  // The const form copies; the source stays intact.
  const auto parsed = json::parse(R"({"extra":[1],"version":"v"})");
  Sample s;
  const std::array<json::Field, 2> fields{{{"extra", &s.extra}, {"version", &s.version}}};
  ASSERT_TRUE(json::decodeFields(*parsed, fields));
  EXPECT_EQ(json::write(*parsed), R"({"extra":[1],"version":"v"})");
  EXPECT_EQ(s.version, "v");
}

TEST(Fields, FoldEqualsTable) {
  struct Case {
    std::string_view key, field;
    bool eq;
  };
  // The Kelvin sign takes three bytes and matches the single byte k, so unequal lengths alone
  // cannot rule out a match, and a sequence cut short must not match. The pairs @ with ` and [
  // with { differ by 0x20 just as letter cases do (0x40 and 0x60 for the first), which catches a
  // comparison that merely sets that bit.
  const Case cases[] = {
      {"key", "key", true},           {"KEY", "key", true},
      {"\xE2\x84\xAA" "ey", "key", true}, {"\xE2\x84\xAA", "k", true},
      {"\xE2\x84", "k", false},       {"\xC5\xBF", "s", true},
      {"\xC5", "s", false},           {"\xC5\xBF", "t", false},
      {"ke", "key", false},           {"keys", "key", false},
      {"", "", true},                 {"_", "_", true},
      {"@", "`", false},              {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(json::keyFoldEquals(c.key, c.field), c.eq) << c.key;
}

}  // namespace
