// The strict generic reader: exactly one JSON value with optional whitespace around it, no
// byte order mark. Every number becomes a double; objects keep all members in document order
// (a repeated key is kept; Value::find returns the last one).
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"

namespace tarnel::json {

// Nothing when `text` is not exactly one well-formed JSON value. Bytes that are not valid
// UTF-8, and \u escapes of unpaired surrogates, are read as U+FFFD rather than failing.
// Objects nested deeper than 1024 levels are refused.
std::optional<Value> parse(std::string_view text);

}  // namespace tarnel::json
