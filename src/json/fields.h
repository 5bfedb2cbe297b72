// Reading a typed object (the response envelope, the update manifest) out of a parsed value:
// keys match without regard to letter case, an exact match first; a later key wins; unknown
// keys are ignored; a value of the wrong JSON type fails the whole decode; null leaves a typed
// field as it is; a top-level null is an object without keys; any other non-object fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace tarnel::json {

struct Field {
  // Lower-case ASCII, as the fields' JSON keys are.
  std::string_view key;
  // bool: true/false only. std::string: a text only. double: a number only.
  // std::optional<Value>: any value; null makes it empty.
  std::variant<bool*, std::string*, double*, std::optional<Value>*> target;
};

// Fills the targets from `top`. Returns false when the decode fails; the targets may then be
// partly filled and are to be thrown away. The rvalue form moves generic values out of `top`.
[[nodiscard]] bool decodeFields(Value&& top, std::span<const Field> fields);
[[nodiscard]] bool decodeFields(const Value& top, std::span<const Field> fields);

// parse + decodeFields.
[[nodiscard]] bool decodeFields(std::string_view text, std::span<const Field> fields);

// The field a key fills: the exact match if there is one, else the first that matches by
// folding; nothing for a key no field takes.
const Field* matchField(std::string_view key, std::span<const Field> fields);

// True when `key` equals the lower-case ASCII `fieldKey` under Unicode simple case folding
// (so U+017F LONG S matches "s" and U+212A KELVIN SIGN matches "k").
bool keyFoldEquals(std::string_view key, std::string_view fieldKey);

}  // namespace tarnel::json
