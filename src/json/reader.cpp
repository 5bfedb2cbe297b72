#include "json/reader.h"

#include <string>
#include <vector>

#include "json/dom_reading.h"

namespace tarnel::json {
namespace {

namespace dom = simdjson::dom;

// Builds our value from the parser's document. Notes whether an integer 0 was read, which
// the parser also gives for "-0".
struct Converter {
  bool sawIntegerZero = false;

  Value operator()(dom::element e) {
    switch (e.type()) {
      case dom::element_type::ARRAY: {
        dom::array a = e.get_array().value_unsafe();
        json::Array items;
        items.reserve(a.size());
        for (dom::element x : a) items.push_back((*this)(x));
        return Value(std::move(items));
      }
      case dom::element_type::OBJECT: {
        dom::object o = e.get_object().value_unsafe();
        json::Object members;
        members.reserve(o.size());
        for (dom::key_value_pair field : o)
          members.push_back(Member{std::string(field.key), (*this)(field.value)});
        return Value(std::move(members));
      }
      case dom::element_type::INT64: {
        const std::int64_t i = e.get_int64().value_unsafe();
        sawIntegerZero |= i == 0;
        return Value(static_cast<double>(i));
      }
      case dom::element_type::UINT64:
        return Value(static_cast<double>(e.get_uint64().value_unsafe()));
      case dom::element_type::DOUBLE: return Value(e.get_double().value_unsafe());
      case dom::element_type::STRING: return Value(e.get_string().value_unsafe());
      case dom::element_type::BOOL: return Value(e.get_bool().value_unsafe());
      case dom::element_type::NULL_VALUE: break;
    }
    return Value();
  }
};

}  // namespace

std::optional<Value> parse(std::string_view text) {
  std::optional<Value> value;
  const bool ok = detail::readDocument(text, [&value](dom::element root, bool& sawIntegerZero) {
    Converter convert;
    value = convert(root);
    sawIntegerZero = convert.sawIntegerZero;
    return true;
  });
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace tarnel::json
