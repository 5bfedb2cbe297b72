// Windows of a list: every window is the whole list's filtered and sorted slice, worked out here
// from the whole list as the page filters it.
#include <gtest/gtest.h>

#include <algorithm>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// The page's filter fold: digits of either script as Latin ones, letters in lower case (the
// fixture's letters are ASCII).
std::string fold(std::string t) {
  static const char* kPersian[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  static const char* kArabic[] = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
  for (int d = 0; d < 10; ++d)
    for (const char* from : {kPersian[d], kArabic[d]})
      for (std::size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, std::string(from).size(), 1, char('0' + d));
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return t;
}

// A field as the page's filter sees it: empty and zero match nothing, an amount by its digits.
std::string fieldText(const json::Value* v) {
  if (!v || v->isNull()) return "";
  if (v->isNumber()) return v->asNumber() == 0 ? "" : std::to_string(static_cast<long long>(v->asNumber()));
  return fold(v->asString());
}

bool less(const json::Value& a, const json::Value& b) {
  return a.isNumber() ? a.asNumber() < b.asNumber() : a.asString() < b.asString();
}

struct Window {
  std::int64_t offset, limit;
  std::string filter, column, direction;
};

// `entity` names the report's list a window of get_report is of.
json::Value windowOf(const Window& w, const std::string& entity = "") {
  json::Value v = json::Value::object();
  if (!entity.empty()) v.set("entity", entity);
  v.set("offset", static_cast<double>(w.offset));
  v.set("limit", static_cast<double>(w.limit));
  if (!w.filter.empty()) v.set("filter", w.filter);
  if (!w.column.empty()) {
    json::Value s = json::Value::object();
    s.set("column", w.column);
    s.set("direction", w.direction);
    v.set("sort", s);
  }
  json::Value data = json::Value::object();
  data.set("window", v);
  return data;
}

// What the window must hold: {"total":N,"rows":[…]} from the whole list.
std::string expected(const json::Array& whole, const std::vector<std::string>& fields, const Window& w) {
  std::vector<const json::Value*> rows;
  const std::string needle = fold(w.filter);
  for (const json::Value& r : whole) {
    std::string key;
    for (std::size_t i = 0; i < fields.size(); ++i) key += (i ? "\x01" : "") + fieldText(r.find(fields[i]));
    if (key.find(needle) != std::string::npos) rows.push_back(&r);
  }
  if (!w.column.empty()) {
    const bool desc = w.direction == "desc";
    std::stable_sort(rows.begin(), rows.end(), [&](const json::Value* a, const json::Value* b) {
      const json::Value& x = *a->find(w.column);
      const json::Value& y = *b->find(w.column);
      const bool before = less(x, y) || (!less(y, x) && a->find("id")->asNumber() < b->find("id")->asNumber());
      const bool after = less(y, x) || (!less(x, y) && b->find("id")->asNumber() < a->find("id")->asNumber());
      return desc ? after : before;
    });
  }
  json::Value out = json::Value::object();
  out.set("total", static_cast<double>(rows.size()));
  json::Value slice = json::Value::array();
  for (std::size_t i = static_cast<std::size_t>(w.offset); i < rows.size() && i < static_cast<std::size_t>(w.offset + w.limit); ++i)
    slice.push(*rows[i]);
  out.set("rows", slice);
  return json::write(out);
}

class Windows : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server_->call(action, data);
    EXPECT_TRUE(a.success()) << a.body;
    return a.data();
  }
  // Every window of the table against the whole list, as it stands now.
  // The report's lists are its answer's `part`, their windows of `entity`.
  void checkWindows(const std::string& action, const std::vector<std::string>& fields, const std::vector<Window>& ws,
                    const std::string& part = "", const std::string& entity = "") {
    json::Value whole = ok(action, json::Value::object());
    if (!part.empty()) whole = *whole.find(part);
    for (const Window& w : ws) {
      SCOPED_TRACE(action + " offset " + std::to_string(w.offset) + " filter «" + w.filter + "» sort " + w.column + " " + w.direction);
      EXPECT_EQ(json::write(ok(action, windowOf(w, entity))), expected(whole.asArray(), fields, w));
    }
  }
  std::unique_ptr<ServerProcess> server_;
};

json::Value invoice(const std::string& no, const std::string& order, const std::string& date, double total) {
  json::Value p = with(with(purchaseInvoice(no), "order_no", order), "date", date);
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, total, total));  // the total is its lines' sum
  p.set("lines", lines);
  p.set("total_amount", total);
  return p;
}

TEST_P(Windows, InvoicesAreTheWholeListsSlice) {
  // Persian and Latin digits, markup, Persian text with a ZWNJ, ties on every sort column.
  const std::vector<json::Value> made = {
      invoice("۱۰۲۴", "", "1404/01/05", 1500),         invoice("1024-B", "ORD-7", "1404/02/01", 900),
      invoice("<b>55</b>", "سفارش‌ها", "1404/01/05", 1500), invoice("X%_1", "می‌خواهم", "1403/12/29", 20),
      invoice("a\\b", "ord-7", "1404/02/01", 900),       invoice("٣٤", "o\"k", "1402/06/30", 7),
  };
  for (const json::Value& p : made) ok("create_invoice", p);
  for (int i = 0; i < 14; ++i) ok("create_invoice", invoice("n" + std::to_string(i), "", "1404/03/0" + std::to_string(i % 9 + 1), 100.0 * (i % 3)));
  const std::vector<std::string> fields = {"invoice_no", "order_no", "date"};
  std::vector<Window> ws;
  for (const std::string filter : {"", "1024", "۱۰۲۴", "٣٤", "34", "ORD-7", "<b>", "سفارش‌ها", "‌", "x%_", "%", "_", "\\", "o\"k", "\"", "1404/0", "nothing here"})
    ws.push_back({0, 50, filter, "", ""});
  for (const std::string column : {"invoice_no", "date", "order_no", "total_amount", "id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 7, "", column, dir});
      ws.push_back({5, 7, "140", column, dir});
      ws.push_back({18, 7, "", column, dir});  // past the end: the last two
    }
  checkWindows("list_invoices", fields, ws);

  // Every write keeps the search in step: an edit, a delete and a restore.
  const json::Value whole = ok("list_invoices", json::Value::object());
  const json::Value& first = whole.asArray().back();
  json::Value edit = with(invoice("تازه‌۹۹", "", "1404/01/05", 1500), "id", first.find("id")->asNumber());
  edit.set("entity", "invoice");
  ok("update_record", edit);
  const json::Value& second = whole.asArray()[0];
  json::Value del = ref("invoice", second.find("id")->asNumber());
  del.set("version", second.find("version")->asNumber());
  ok("delete_record", del);
  checkWindows("list_invoices", fields, {{0, 50, "۹۹", "", ""}, {0, 50, "1024", "", ""}, {0, 50, "n13", "", ""}, {0, 50, "", "date", "asc"}});
  ok("restore_record", ref("invoice", second.find("id")->asNumber()));
  checkWindows("list_invoices", fields, {{0, 50, "n13", "", ""}});
}

TEST_P(Windows, ReceiptsAreTheWholeListsSliceByDateAndAmount) {
  const double sale = ok("create_sale", salePayload()).find("id")->asNumber();
  for (double total : {990000.0, 24.0, 1024.0, 5.0, 1024.0})  // part payments within its 1,000,001
    ok("create_receipt", with(cashReceipt(json::Value(sale), total), "date", total == 24 ? "1403/05/05" : "1404/02/10"));
  std::vector<Window> ws;
  for (const std::string filter : {"", "1024", "۱۰۲۴", "24", "1403", "0"}) ws.push_back({0, 50, filter, "", ""});
  for (const std::string column : {"date", "total_amount", "cash_amount", "share_zelmavi"})
    for (const std::string dir : {"asc", "desc"}) ws.push_back({1, 3, "", column, dir});
  checkWindows("list_receipts", {"date", "total_amount"}, ws);
}

json::Value sale(const std::string& description, const std::string& date, double total) {
  json::Value p = with(with(salePayload(), "description", description), "date", date);
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  return p;
}

TEST_P(Windows, SalesAreTheReportsSalesSliceAskedOfGetReport) {
  const std::vector<json::Value> made = {
      sale("فروش نقدی | شماره: ۱۰۲۴", "1404/01/05", 1500), sale("<i>Cash</i> 1024", "1404/02/01", 900),
      sale("می‌خواهم", "1404/01/05", 1500),               sale("a%_\\b \"q\"", "1403/12/29", 20),
      sale("", "1402/06/30", 7),                          sale("٣٤ cash", "1404/02/01", 900),
  };
  for (const json::Value& p : made) ok("create_sale", p);
  for (int i = 0; i < 9; ++i) ok("create_sale", sale("s" + std::to_string(i), "1404/03/0" + std::to_string(i % 4 + 1), 100.0 * (i % 3 + 1)));
  const std::vector<std::string> fields = {"date", "description"};
  std::vector<Window> ws;
  for (const std::string filter : {"", "1024", "۱۰۲۴", "34", "CASH", "<i>", "می‌خواهم", "‌", "%_", "\\", "\"", "1404/0", "none"})
    ws.push_back({0, 50, filter, "", ""});
  for (const std::string column : {"date", "total_amount", "description", "id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 6, "", column, dir});
      ws.push_back({2, 4, "140", column, dir});
      ws.push_back({13, 6, "", column, dir});
    }
  checkWindows("get_report", fields, ws, "sales", "sale");

  // An edit and a delete keep the search in step.
  const json::Value whole = *ok("get_report", json::Value::object()).find("sales");
  const json::Value& last = whole.asArray().back();
  json::Value edit = with(sale("تازه‌۹۹", "1404/01/05", 1500), "id", last.find("id")->asNumber());
  edit.set("entity", "sale");
  ok("update_record", edit);
  const json::Value& first = whole.asArray()[0];
  json::Value del = ref("sale", first.find("id")->asNumber());
  del.set("version", first.find("version")->asNumber());
  ok("delete_record", del);
  checkWindows("get_report", fields, {{0, 50, "۹۹", "", ""}, {0, 50, "s8", "", ""}, {0, 50, "", "description", "asc"}}, "sales", "sale");
  // A window must say which of the report's lists it is of; without one the report is whole.
  for (const std::string entity : {"", "invoice", "sales"}) {
    Answer a = server_->call("get_report", windowOf({0, 10, "", "", ""}, entity));
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), "پنجرهٔ گزارش: «entity» باید sale باشد.");
  }
  EXPECT_TRUE(ok("get_report", json::Value::object()).find("sales")->isArray());
}

json::Value party(const std::string& name, const std::string& kind, const std::string& phone, const std::string& nationalId = "") {
  json::Value p = json::Value::object();
  for (const char* key : {"address", "postal_code", "economic_code", "note"}) p.set(key, "");
  p.set("name", name);
  p.set("kind", kind);
  p.set("phone", phone);
  p.set("national_id", nationalId);
  return p;
}

TEST_P(Windows, PartiesAreTheWholeListsSliceInIdOrder) {
  const std::vector<json::Value> made = {
      party("بازرگانی نمونه", "customer", "۰۲۱-۵۵۵۵"), party("<b>Acme</b>", "supplier", "021-5555"),
      party("می‌خواهم", "both", "", "۱۰۳۸۰۲۸۴۷۹۰"),     party("acme %_ \\ \"", "customer", "0912"),
      party("ACME", "supplier", "٠٩١٢ 34"),
  };
  for (const json::Value& p : made) ok("create_party", p);
  for (int i = 0; i < 8; ++i) ok("create_party", party("p" + std::to_string(i), i % 2 ? "customer" : "supplier", std::to_string(i % 3)));
  const std::vector<std::string> fields = {"name", "phone", "national_id", "economic_code"};
  std::vector<Window> ws;
  for (const std::string filter : {"", "acme", "ACME", "۵۵۵۵", "0912", "1038028", "<b>", "می‌خواهم", "‌", "%_", "\\", "\"", "p7", "none"})
    ws.push_back({0, 50, filter, "", ""});
  ws.push_back({3, 4, "", "", ""});
  for (const std::string column : {"name", "kind", "phone", "id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 5, "", column, dir});
      ws.push_back({1, 3, "acme", column, dir});
      ws.push_back({11, 5, "", column, dir});
    }
  checkWindows("list_parties", fields, ws);

  // An edit and a delete keep the search in step.
  const json::Value whole = ok("list_parties", json::Value::object());
  const json::Value& first = whole.asArray()[0];
  json::Value edit = with(party("تازه‌۹۹", "customer", ""), "id", first.find("id")->asNumber());
  edit.set("entity", "party");
  ok("update_record", edit);
  const json::Value& last = whole.asArray().back();
  json::Value del = ref("party", last.find("id")->asNumber());
  del.set("version", last.find("version")->asNumber());
  ok("delete_record", del);
  checkWindows("list_parties", fields, {{0, 50, "99", "", ""}, {0, 50, "۵۵۵۵", "", ""}, {0, 50, "p7", "", ""}, {0, 50, "", "name", "desc"}});
}

TEST_P(Windows, ABadWindowIsRefusedInWords) {
  struct Case {
    Window w;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{-1, 10, "", "", ""}, "پنجرهٔ فهرست: «offset» باید عدد صحیح و نامنفی باشد."},
      {{0, 0, "", "", ""}, "پنجرهٔ فهرست: «limit» باید از ۱ تا ۱۰۰۰ ردیف باشد."},
      {{0, 1001, "", "", ""}, "پنجرهٔ فهرست: «limit» باید از ۱ تا ۱۰۰۰ ردیف باشد."},
      {{0, 10, "", "lines", "asc"}, "پنجرهٔ فهرست: ستون مرتب‌سازی («sort.column») در این فهرست نیست."},
      {{0, 10, "", "created_by", "asc"}, "پنجرهٔ فهرست: ستون مرتب‌سازی («sort.column») در این فهرست نیست."},
      {{0, 10, "", "date", "up"}, "پنجرهٔ فهرست: جهت مرتب‌سازی («sort.direction») باید asc یا desc باشد."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Answer a = server_->call("list_invoices", windowOf(c.w));
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), c.message);
  }
  // Without a window every list is the whole list, as before.
  EXPECT_TRUE(ok("list_invoices", json::Value::object()).isArray());
}

INSTANTIATE_TEST_SUITE_P(, Windows, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
