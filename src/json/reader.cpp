#include "json/reader.h"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json/utf8.h"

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

int hex4(const unsigned char* p) {
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    const unsigned char c = p[k];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

bool isNumberByte(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser refuses a few inputs that are meant to be read: bytes that are not UTF-8 (read as
// U+FFFD), \u escapes of unpaired surrogates (read as U+FFFD), integers beyond 64 bits (read
// as doubles like any number), and it reads "-0" as the integer 0 (it is the double -0).
// Rewrites the text so the parser reads those as intended. Only those spots change; structure
// is never touched, so a malformed text stays malformed. Returns false when nothing changed.
bool rewriteForParser(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.clear();
  out.reserve(n + n / 16 + 16);
  bool changed = false;
  auto copyUtf8 = [&](std::size_t& i) {
    const std::size_t len = detail::utf8SequenceLength(p + i, n - i);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      changed = true;
      ++i;
    } else {
      out.append(text.data() + i, len);
      i += len;
    }
  };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c == '"') {
      out.push_back('"');
      ++i;
      while (i < n) {
        const unsigned char s = p[i];
        if (s == '"') {
          out.push_back('"');
          ++i;
          break;
        }
        if (s == '\\') {
          if (i + 6 <= n && p[i + 1] == 'u') {
            const int cp = hex4(p + i + 2);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              const bool paired = i + 12 <= n && p[i + 6] == '\\' && p[i + 7] == 'u' &&
                                  hex4(p + i + 8) >= 0xDC00 && hex4(p + i + 8) <= 0xDFFF;
              if (paired) {
                out.append(text.data() + i, 12);
                i += 12;
              } else {
                out.append("\\ufffd");
                changed = true;
                i += 6;
              }
              continue;
            }
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
              out.append("\\ufffd");
              changed = true;
              i += 6;
              continue;
            }
          }
          // Any other escape: keep the pair together so an escaped quote stays inside.
          const std::size_t len = i + 1 < n ? 2 : 1;
          out.append(text.data() + i, len);
          i += len;
          continue;
        }
        if (s >= 0x80) {
          copyUtf8(i);
          continue;
        }
        out.push_back(static_cast<char>(s));
        ++i;
      }
      continue;
    }
    if (c >= 0x80) {
      copyUtf8(i);  // outside a text this stays a malformation
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t j = i;
      while (j < n && isNumberByte(p[j])) ++j;
      const std::string_view token = text.substr(i, j - i);
      const std::string_view digits = token[0] == '-' ? token.substr(1) : token;
      bool integer = !digits.empty() && (digits == "0" || digits[0] != '0');
      for (char d : digits) integer = integer && d >= '0' && d <= '9';
      out.append(token);
      if (integer && (token == "-0" || digits.size() >= 19)) {
        out.append(".0");
        changed = true;
      }
      i = j;
      continue;
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return changed;
}

// Whether the text may hold the number -0: "-0" after a delimiter and not followed by more of
// a number. Dates and codes inside texts ("2025-03-01") mostly do not qualify; the few that do
// only cost the slower exact pass.
bool mayHoldMinusZero(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '-', static_cast<std::size_t>(end - p)))) != nullptr;
       ++p) {
    if (p + 1 == end || p[1] != '0') continue;
    const char before = p == begin ? ' ' : p[-1];
    const char after = p + 2 < end ? p[2] : ' ';
    const bool delimited = before == '[' || before == ',' || before == ':' || before == ' ' ||
                           before == '\t' || before == '\n' || before == '\r';
    const bool whole = !(after == '.' || after == 'e' || after == 'E' || (after >= '0' && after <= '9'));
    if (delimited && whole) return true;
  }
  return false;
}

// A fresh parser spends most of its time faulting in its buffers (several times the text's
// size), so a few parsers are kept for the next reply. Calls run on threads of their own, so
// the spare ones live in a small shared pool rather than per thread; one that grew for a very
// large reply is let go instead of holding that memory for the rest of the run.
class ParserPool {
 public:
  std::unique_ptr<dom::parser> take() {
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        auto p = std::move(spare_.back());
        spare_.pop_back();
        return p;
      }
    }
    return std::make_unique<dom::parser>();
  }
  void give(std::unique_ptr<dom::parser> p) {
    if (p->capacity() > kKeepCapacity) return;
    std::lock_guard lock(mutex_);
    if (spare_.size() < kKeepCount) spare_.push_back(std::move(p));
  }

 private:
  static constexpr std::size_t kKeepCount = 2;
  static constexpr std::size_t kKeepCapacity = 8u << 20;  // about 25 MB of buffers
  std::mutex mutex_;
  std::vector<std::unique_ptr<dom::parser>> spare_;
};

ParserPool& parserPool() {
  static ParserPool* pool = new ParserPool;  // never destroyed: calls may outlive static teardown
  return *pool;
}

struct PooledParser {
  std::unique_ptr<dom::parser> p = parserPool().take();
  ~PooledParser() { parserPool().give(std::move(p)); }
  dom::parser& operator*() { return *p; }
};

}  // namespace

std::optional<Value> parse(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return std::nullopt;
  PooledParser pooled;
  dom::parser& parser = *pooled;
  dom::element root;
  const simdjson::error_code err = parser.parse(text.data(), text.size()).get(root);
  std::optional<Value> value;
  if (err == simdjson::SUCCESS) {
    Converter convert;
    value = convert(root);
    if (!convert.sawIntegerZero || !mayHoldMinusZero(text)) return value;
  } else if (err != simdjson::UTF8_ERROR && err != simdjson::STRING_ERROR &&
             err != simdjson::NUMBER_ERROR) {
    return std::nullopt;
  }
  std::string rewritten;
  if (!rewriteForParser(text, rewritten)) return value;
  if (parser.parse(rewritten.data(), rewritten.size()).get(root) != simdjson::SUCCESS)
    return std::nullopt;
  return Converter{}(root);
}

}  // namespace tarnel::json
