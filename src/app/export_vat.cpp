/*
 * Reads the page's VAT answer into the table the workbook writer takes. The same reader serves
 * each season and the whole answer, because both carry the same amount keys.
 */
#include "app/export_vat.h"

#include "app/app.h"

namespace tarnel::app {
namespace {

std::int64_t amountOf(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v == nullptr) return 0;
  if (v->isInteger()) return v->asInteger();
  if (v->isDouble()) return truncateId(v->asNumber());
  return 0;
}

// The difference is taken as sent, not worked out from the other two amounts.
excel::SeasonVat seasonOf(const json::Value& o) {
  excel::SeasonVat s;
  if (!o.isObject()) return s;
  if (const json::Value* n = o.find("name"); n && n->isString()) s.name = n->asString();
  s.sales = amountOf(o, "sales_vat");
  s.purchases = amountOf(o, "purchases_vat");
  s.difference = amountOf(o, "difference");
  return s;
}

}  // namespace

std::optional<excel::VatTable> vatTableOf(const std::optional<json::Value>& vat) {
  if (!vat || !vat->isObject()) return std::nullopt;
  const json::Value* seasons = vat->find("seasons");
  if (seasons == nullptr || !seasons->isArray() || seasons->asArray().empty()) return std::nullopt;
  excel::VatTable t;
  for (const json::Value& s : seasons->asArray()) t.seasons.push_back(seasonOf(s));
  // The total comes from the answer's top level and is not summed from the seasons.
  t.total = seasonOf(*vat);
  return t;
}

}  // namespace tarnel::app
