// The one way the host writes JSON: compact UTF-8, map keys in ascending byte order (ordered
// objects in insertion order), shortest round-trip numbers, HTML-sensitive characters escaped.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"

namespace tarnel::json {

// Appends `v` to `out`. Returns false when `v` holds a non-finite number, which has no JSON
// form; `out` then holds a partial text and must be discarded.
[[nodiscard]] bool tryWriteTo(std::string& out, const Value& v);

// The text of `v`, or nothing when it holds a non-finite number.
std::optional<std::string> tryWrite(const Value& v);

// As tryWrite, for values known to be finite (everything parsed or made by the host).
// A non-finite number, should one slip through, is written as null so the text stays valid.
void writeTo(std::string& out, const Value& v);
std::string write(const Value& v);

// A text written as a JSON string (with its quotes) by the same escaping rules.
void writeString(std::string& out, std::string_view s);

// A double in the shortest form that reads back to the same value, laid out as the rules say:
// plain digits for whole numbers below 1e21, exponent form from 1e21 up and below 1e-6.
// Precondition: std::isfinite(d).
void writeNumber(std::string& out, double d);

}  // namespace tarnel::json
