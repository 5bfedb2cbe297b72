#include "ledger/whole_list_windows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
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

// A member as the page's filter sees it: absent, empty and zero match nothing, a number by its digits.
std::string filterText(const json::Value* v) {
  if (!v || v->isNull()) return "";
  if (v->isNumber()) return v->asNumber() == 0 ? "" : std::to_string(static_cast<long long>(v->asNumber()));
  return v->isString() ? filterFold(v->asString()) : "";
}

// Absent or null first, then numbers by value, then texts by code points (their UTF-8 bytes).
int compare(const json::Value* a, const json::Value* b) {
  auto rank = [](const json::Value* v) { return !v || v->isNull() ? 0 : v->isNumber() ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (rank(a) == 1) return a->asNumber() < b->asNumber() ? -1 : b->asNumber() < a->asNumber() ? 1 : 0;
  if (rank(a) == 2 && a->isString() && b->isString()) return a->asString().compare(b->asString());
  return 0;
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

bool ofWholeList(WindowedList list) { return filteredOf(list) != nullptr; }

std::string wholeListWindow(WindowedList list, std::string_view whole, const ListWindow& w) {
  const auto& filtered = *filteredOf(list);
  const std::string id(listed(list).id);
  struct Row {
    std::string_view text;
    json::Value value;
  };
  std::vector<Row> rows;
  for (std::string_view text : elements(whole)) {
    std::optional<json::Value> v = json::parse(text);
    if (!v || !v->isObject()) continue;  // never: the list's own writer made it
    if (!w.filter.empty()) {
      std::string key;
      for (std::size_t i = 0; i < filtered.size() && !filtered[i].empty(); ++i)
        key += (i ? "\x01" : "") + filterText(v->find(filtered[i]));
      if (key.find(w.filter) == std::string::npos) continue;
    }
    rows.push_back({text, std::move(*v)});
  }
  if (!w.column.empty()) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
      int c = compare(a.value.find(w.column), b.value.find(w.column));
      if (c == 0) c = compare(a.value.find(id), b.value.find(id));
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
