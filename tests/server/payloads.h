// Payloads exactly as the page builds them.
#pragma once

#include <string>

#include "json/value.h"

namespace tarnel::server::testing {

inline json::Value line(const std::string& name, double qty, double price, double total) {
  json::Value l = json::Value::object();
  l.set("product_name", name);
  l.set("quantity", qty);
  l.set("unit_price", price);
  l.set("line_total", total);
  return l;
}

// The purchase invoice of a new dialog: number 12, one line of 1.5 units at 1,000.
inline json::Value purchaseInvoice(const std::string& no = "12", const std::string& desc = "") {
  json::Value p = json::Value::object();
  p.set("invoice_no", no);
  p.set("order_no", "");
  p.set("date", "1404/01/05");
  p.set("description", desc);
  json::Value lines = json::Value::array();
  lines.push(line("A", 1.5, 1000, 1500));
  p.set("lines", lines);
  p.set("total_amount", 1500.0);
  p.set("total_qty", 1.5);
  return p;
}

// A new sales invoice: no order_no, no total_qty, the number also in the description.
inline json::Value salePayload(const std::string& no = "5") {
  json::Value p = json::Value::object();
  p.set("date", "1404/02/10");
  p.set("description", "فروش نقدی | شماره: " + no);
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 2, 250000, 500000));
  lines.push(line("B", 1, 500001, 500001));
  p.set("lines", lines);
  p.set("total_amount", 1000001.0);
  p.set("invoice_no", no);
  return p;
}

inline json::Value cheque(const std::string& no, double amount, const std::string& date) {
  json::Value c = json::Value::object();
  c.set("check_no", no);
  c.set("amount", amount);
  c.set("check_date", date);
  return c;
}

inline json::Value cashReceipt(json::Value saleId, double total = 1000001) {
  json::Value p = json::Value::object();
  p.set("date", "1404/02/10");
  p.set("total_amount", total);
  p.set("cash_amount", total);
  p.set("is_non_cash", false);
  p.set("non_cash_amount", 0.0);
  p.set("checks", json::Value::array());
  p.set("description", "");
  p.set("sale_id", std::move(saleId));
  p.set("invoice_no", "5");
  return p;
}

inline json::Value chequeReceipt(json::Value saleId) {
  json::Value p = cashReceipt(std::move(saleId));
  p.set("cash_amount", 0.0);
  p.set("is_non_cash", true);
  json::Value checks = json::Value::array();
  checks.push(cheque("111", 600000, "1404/03/01"));
  checks.push(cheque("222", 400001, "1404/12/29"));
  p.set("checks", checks);
  p.set("non_cash_amount", 1000001.0);
  return p;
}

inline json::Value with(json::Value v, const std::string& key, json::Value value) {
  v.set(key, std::move(value));
  return v;
}

inline json::Value without(json::Value v, const std::string& key) {
  auto& members = v.asObject();
  std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
  return v;
}

inline json::Value ref(const std::string& entity, double id) {
  json::Value r = json::Value::object();
  r.set("entity", entity);
  r.set("id", id);
  return r;
}

}  // namespace tarnel::server::testing
