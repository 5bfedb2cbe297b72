/*
 * Turns each record struct into an ordered JSON object whose keys follow the order of the pairs in
 * its converter. Converters hand their key and value pairs to one shared builder, and records that
 * own child rows first pass them through a template that calls the child type's converter for each
 * row. Values are written as stored: totals are not summed from rows, and parent ids are not
 * filled in.
 */
#include "models/records.h"

#include <initializer_list>

namespace tarnel::models {
namespace {

// Pairs are appended without a search for an equal key, so the keys in one call must be distinct.
// Elements of an initializer_list are const, so each value is copied into the object, not moved.
json::Value record(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value v = json::Value::orderedObject();
  auto& out = v.asObject();
  out.reserve(members.size());
  for (const auto& [key, value] : members) out.push_back({key, value});
  return v;
}

// The toJson call depends on T and is resolved when the template is instantiated, so a new row
// type needs its own overload declared in its namespace.
template <typename T>
json::Value list(const std::optional<std::vector<T>>& items) {
  // Must come before items->size() below, which needs an engaged optional.
  if (!items) return json::Value();
  json::Value v = json::Value::array();
  v.asArray().reserve(items->size());
  for (const T& item : *items) v.push(toJson(item));
  return v;
}

}  // namespace

json::Value toJson(const InvoiceLine& l) {
  return record({{"id", l.ID},
                 {"invoice_id", l.InvoiceID},
                 {"product_name", l.ProductName},
                 {"quantity", l.Quantity},
                 {"unit_price", l.UnitPrice},
                 {"line_total", l.LineTotal},
                 {"description", l.Description}});
}

// A null or empty Lines leaves total_amount and total_qty as they are.
json::Value toJson(const Invoice& r) {
  return record({{"id", r.ID},
                 {"invoice_no", r.InvoiceNo},
                 {"order_no", r.OrderNo},
                 {"date", r.Date},
                 {"description", r.Description},
                 {"total_amount", r.TotalAmount},
                 {"total_qty", r.TotalQty},
                 {"lines", list(r.Lines)},
                 {"created_at", r.CreatedAt},
                 {"updated_at", r.UpdatedAt}});
}

// Unlike an invoice line, this has no description key.
json::Value toJson(const SaleLine& l) {
  return record({{"id", l.ID},
                 {"sale_id", l.SaleID},
                 {"product_name", l.ProductName},
                 {"quantity", l.Quantity},
                 {"unit_price", l.UnitPrice},
                 {"line_total", l.LineTotal}});
}

json::Value toJson(const Sale& r) {
  return record({{"id", r.ID},
                 {"date", r.Date},
                 {"total_amount", r.TotalAmount},
                 {"lines", list(r.Lines)},
                 {"description", r.Description},
                 {"created_at", r.CreatedAt}});
}

json::Value toJson(const PurchaseLine& l) {
  return record({{"id", l.ID},
                 {"purchase_id", l.PurchaseID},
                 {"product_name", l.ProductName},
                 {"quantity", l.Quantity},
                 {"unit_price", l.UnitPrice},
                 {"line_total", l.LineTotal}});
}

json::Value toJson(const Purchase& r) {
  return record({{"id", r.ID},
                 {"date", r.Date},
                 {"total_amount", r.TotalAmount},
                 {"lines", list(r.Lines)},
                 {"description", r.Description},
                 {"created_at", r.CreatedAt}});
}

// With ReceiptID 0 inside a receipt whose ID is 7, receipt_id is written as 0.
json::Value toJson(const CheckItem& c) {
  return record({{"id", c.ID},
                 {"receipt_id", c.ReceiptID},
                 {"check_no", c.CheckNo},
                 {"amount", c.Amount},
                 {"check_date", c.CheckDate}});
}

// is_non_cash is written from its own field, not derived from non_cash_amount, so the caller must
// keep the two consistent.
json::Value toJson(const Receipt& r) {
  return record({{"id", r.ID},
                 {"date", r.Date},
                 {"total_amount", r.TotalAmount},
                 {"cash_amount", r.CashAmount},
                 {"non_cash_amount", r.NonCashAmount},
                 {"is_non_cash", r.IsNonCash},
                 {"share_zelmavi", r.ShareZelmavi},
                 {"share_darmik", r.ShareDarmik},
                 {"checks", list(r.Checks)},
                 {"description", r.Description},
                 {"created_at", r.CreatedAt}});
}

}  // namespace tarnel::models
