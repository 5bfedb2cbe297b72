#include "json/fields.h"

#include <cassert>

#include "json/reader.h"

namespace tarnel::json {
namespace {

template <typename Source>
bool assign(const Field& f, Source&& value) {
  const bool isNull = value.isNull();
  return std::visit(
      [&](auto* target) -> bool {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::optional<Value>>) {
          if (isNull)
            target->reset();
          else
            *target = std::forward<Source>(value);
          return true;
        } else {
          if (isNull) return true;
          if constexpr (std::is_same_v<T, bool>) {
            if (!value.isBool()) return false;
            *target = value.asBool();
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (!value.isString()) return false;
            if constexpr (std::is_rvalue_reference_v<Source&&>)
              *target = std::move(value.asString());
            else
              *target = value.asString();
          } else {
            if (!value.isNumber()) return false;
            *target = value.asNumber();
          }
          return true;
        }
      },
      f.target);
}

template <typename V>
bool decode(V&& top, std::span<const Field> fields) {
  if (top.isNull()) return true;
  if (!top.isObject()) return false;
  for (auto& member : top.asObject()) {
    const Field* f = matchField(member.key, fields);
    if (f == nullptr) continue;
    bool ok;
    if constexpr (std::is_const_v<std::remove_reference_t<V>>)
      ok = assign(*f, member.value);
    else
      ok = assign(*f, std::move(member.value));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

const Field* matchField(std::string_view key, std::span<const Field> fields) {
  for (const Field& f : fields)
    if (f.key == key) return &f;
  for (const Field& f : fields)
    if (keyFoldEquals(key, f.key)) return &f;
  return nullptr;
}

bool keyFoldEquals(std::string_view key, std::string_view fieldKey) {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  const std::size_t n = key.size();
  std::size_t i = 0;
  for (char want : fieldKey) {
    assert(static_cast<unsigned char>(want) < 0x80 && !(want >= 'A' && want <= 'Z'));
    if (i >= n) return false;
    unsigned char c = p[i];
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if (c != static_cast<unsigned char>(want)) return false;
      ++i;
    } else if (want == 's' && i + 1 < n && c == 0xC5 && p[i + 1] == 0xBF) {
      i += 2;  // U+017F LATIN SMALL LETTER LONG S
    } else if (want == 'k' && i + 2 < n && c == 0xE2 && p[i + 1] == 0x84 && p[i + 2] == 0xAA) {
      i += 3;  // U+212A KELVIN SIGN
    } else {
      return false;  // no other character folds to an ASCII one
    }
  }
  return i == n;
}

bool decodeFields(Value&& top, std::span<const Field> fields) {
  return decode(std::move(top), fields);
}

bool decodeFields(const Value& top, std::span<const Field> fields) { return decode(top, fields); }

bool decodeFields(std::string_view text, std::span<const Field> fields) {
  std::optional<Value> top = parse(text);
  return top && decodeFields(std::move(*top), fields);
}

}  // namespace tarnel::json
