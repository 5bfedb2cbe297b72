#include "ledger/whole_list_windows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "ledger/windows.h"

namespace tarnel::server::windows {

namespace {

// The members the page's filter of each list looks in.
constexpr struct {
  WindowedList list;
  std::array<std::string_view, 8> filtered;
} kFiltered[] = {
    // A received cheque names its drawer, an issued one the party it was given to.
    {WindowedList::Cheques, {"check_no", "sayad_id", "bank", "invoice_no", "drawer", "party_name", "check_date"}},
    {WindowedList::Payments, {"invoice_no", "date", "description"}},
    {WindowedList::PurchaseBalances, {"invoice_no", "description", "date"}},
};

const std::array<std::string_view, 8>* filteredOf(WindowedList list) {
  for (const auto& f : kFiltered)
    if (f.list == list) return &f.filtered;
  return nullptr;
}

// Each element's text of a JSON array, as it stands (the list's own writer made it well formed).
std::vector<std::string_view> elements(std::string_view array) {
  std::vector<std::string_view> out;
  int depth = 0;
  bool inString = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < array.size(); ++i) {
    const char c = array[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth == 2) start = i;
    } else if (c == ']' || c == '}') {
      if (depth-- == 2) out.push_back(array.substr(start, i + 1 - start));
    }
  }
  return out;
}

// A member's value as a window compares it: absent or null, a number, or a text.
struct Member {
  enum Kind { None, Number, Text } kind = None;
  double number = 0;
  std::string text;
};

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::uint32_t hex4(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  if (at + 4 > s.size() || std::from_chars(s.data() + at, s.data() + at + 4, v, 16).ptr != s.data() + at + 4) return 0xFFFD;
  return v;
}

// The string that starts at `at` (its opening quote), unescaped; `at` is left past its closing quote.
std::string readString(std::string_view s, std::size_t& at) {
  std::string out;
  for (++at; at < s.size() && s[at] != '"'; ++at) {
    if (s[at] != '\\') {
      out += s[at];
      continue;
    }
    const char e = at + 1 < s.size() ? s[++at] : '\\';
    if (e == 'u') {
      std::uint32_t cp = hex4(s, at + 1);
      at += 4;
      if (cp >= 0xD800 && cp < 0xDC00 && at + 2 < s.size() && s[at + 1] == '\\' && s[at + 2] == 'u') {
        const std::uint32_t low = hex4(s, at + 3);
        if (low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          at += 6;
        }
      }
      appendUtf8(out, cp);
    } else {
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
    }
  }
  ++at;
  return out;
}

// Past the value (a nested array or object, a literal or a number) that starts at `at`.
void skipValue(std::string_view s, std::size_t& at) {
  int depth = 0;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (c == '"') {
      readString(s, at);
      --at;
    } else if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') {
      if (depth-- == 0) return;
      if (depth == 0) { ++at; return; }
    } else if (c == ',' && depth == 0) return;
  }
}

// The members of the flat object `row` named by `keys`, in their order (absent as None): read
// straight off the text, never building the row.
template <std::size_t N>
std::array<Member, N> membersOf(std::string_view row, const std::array<std::string_view, N>& keys) {
  std::array<Member, N> out;
  std::size_t at = 1;  // past '{'
  while (at < row.size()) {
    while (at < row.size() && row[at] != '"' && row[at] != '}') ++at;
    if (at >= row.size() || row[at] == '}') break;
    const std::size_t keyStart = at + 1;
    at = row.find('"', keyStart);  // the writer's keys hold no escapes
    if (at == std::string_view::npos) break;
    const std::string_view key = row.substr(keyStart, at - keyStart);
    at = row.find(':', at) + 1;
    const auto wanted = std::find(keys.begin(), keys.end(), key);
    const char c = at < row.size() ? row[at] : '}';
    if (wanted == keys.end() || key.empty()) skipValue(row, at);
    else if (c == '"') {
      Member& m = out[wanted - keys.begin()];
      m.kind = Member::Text;
      m.text = readString(row, at);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      Member& m = out[wanted - keys.begin()];
      const char* end = row.data() + row.size();
      const auto read = std::from_chars(row.data() + at, end, m.number);
      m.kind = Member::Number;
      at = static_cast<std::size_t>(read.ptr - row.data());
    } else skipValue(row, at);  // null, or a value no window compares
  }
  return out;
}

// A member as the page's filter sees it: absent, empty and zero match nothing, a number by its digits.
std::string filterText(const Member& m) {
  if (m.kind == Member::Number) return m.number == 0 ? "" : std::to_string(static_cast<long long>(m.number));
  return m.kind == Member::Text ? filterFold(m.text) : "";
}

// Absent or null first, then numbers by value, then texts by code points (their UTF-8 bytes).
int compare(const Member& a, const Member& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == Member::Number) return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
  return a.kind == Member::Text ? a.text.compare(b.text) : 0;
}

}  // namespace

std::string filterFold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Persian digits are U+06F0..U+06F9 (DB B0..B9), Arabic-Indic U+0660..U+0669 (D9 A0..A9).
    if (i + 1 < text.size()) {
      const unsigned char d = static_cast<unsigned char>(text[i + 1]);
      if (c == 0xDB && d >= 0xB0 && d <= 0xB9) { out += static_cast<char>('0' + (d - 0xB0)); ++i; continue; }
      if (c == 0xD9 && d >= 0xA0 && d <= 0xA9) { out += static_cast<char>('0' + (d - 0xA0)); ++i; continue; }
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return out;
}

std::string wholeListWindow(WindowedList list, std::string_view whole, const ListWindow& w) {
  const auto& filtered = *filteredOf(list);
  struct Row {
    std::string_view text;
    Member by, id;  // the sort column's value and the row's key
  };
  std::vector<Row> rows;
  const std::vector<std::string_view> texts = elements(whole);
  rows.reserve(texts.size());
  const std::array<std::string_view, 2> sortKeys{w.column.empty() ? std::string_view() : std::string_view(w.column), listed(list).id};
  for (std::string_view text : texts) {
    if (!w.filter.empty()) {
      const auto members = membersOf(text, filtered);
      std::string key;
      for (std::size_t i = 0; i < filtered.size() && !filtered[i].empty(); ++i) {
        if (i) key += '\x01';  // no match runs from one member into the next
        key += filterText(members[i]);
      }
      if (key.find(w.filter) == std::string::npos) continue;
    }
    Row r{text, {}, {}};
    if (!w.column.empty()) {
      auto [by, id] = membersOf(text, sortKeys);
      r.by = std::move(by);
      r.id = std::move(id);
    }
    rows.push_back(std::move(r));
  }
  if (!w.column.empty()) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      int c = compare(a.by, b.by);
      if (c == 0) c = compare(a.id, b.id);
      return w.descending ? c > 0 : c < 0;
    });
  }
  std::string out = "{\"total\":" + std::to_string(rows.size()) + ",\"rows\":[";
  const std::size_t from = static_cast<std::size_t>(std::min<std::int64_t>(w.offset, static_cast<std::int64_t>(rows.size())));
  const std::size_t to = std::min(rows.size(), from + static_cast<std::size_t>(w.limit));
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    out += rows[i].text;
  }
  return out + "]}";
}

}  // namespace tarnel::server::windows
