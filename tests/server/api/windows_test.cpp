// Windows of a list: every window is the whole list's filtered and sorted slice, worked out here
// from the whole list as the page filters it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <map>
#include <tuple>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// The page's filter fold: digits of either script as Latin ones, letters in lower case (the
// fixture's letters are ASCII).
std::string fold(std::string t) {
  // Digit d of either script sits at index d, so its place in the table is its value. Each entry
  // is a multi-byte UTF-8 string, so it is searched for as a string and not as a char.
  static const char* kPersian[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  static const char* kArabic[] = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
  // Each pass replaces one multi-byte digit by one ASCII char and searches again from the start.
  // The loop ends because the ASCII digit put in can never match a table entry. "۱۰۲۴" and "1024"
  // both come out as "1024".
  for (int d = 0; d < 10; ++d)
    for (const char* from : {kPersian[d], kArabic[d]})
      for (std::size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, std::string(from).size(), 1, char('0' + d));
  // Bytes of multi-byte UTF-8 characters lie outside A–Z, so Persian text passes through
  // unchanged.
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  // The needle and the row's texts must both go through here; folding one side alone would make
  // "ORD-7" miss "ord-7".
  return t;
}

// A field as the page's filter sees it: empty and zero match nothing, an amount by its digits.
std::string fieldText(const json::Value* v) {
  // A missing member and a JSON null give the same empty text, so callers may pass the result of
  // find() unchecked.
  if (!v || v->isNull()) return "";
  // The cast drops the decimal point, so 1500.0 is searched as "1500". A numeric zero gives no
  // text, so the filter "0" does not find a row by a zero amount, while a string "0" still counts
  // as text.
  if (v->isNumber()) return v->asNumber() == 0 ? "" : std::to_string(static_cast<long long>(v->asNumber()));
  return fold(v->asString());
}

// The type of `a` decides the comparison, so both values must be of the same kind. Strings compare
// byte by byte and unfolded: sorting tells "۱" from "1" and "A" from "a", though the filter does
// not.
bool less(const json::Value& a, const json::Value& b) {
  return a.isNumber() ? a.asNumber() < b.asNumber() : a.asString() < b.asString();
}

// One window to ask for, and the input from which its expected answer is worked out. An empty
// filter, column, from or to means the key is not sent at all. The period comes last with
// defaults, so five values in braces are enough for a list that has none.
struct Window {
  std::int64_t offset, limit;
  std::string filter, column, direction;
  std::string from = "", to = "";  // the report's period
};

// `entity` names the report's list a window of get_report is of.
json::Value windowOf(const Window& w, const std::string& entity = "") {
  // Builds the request data, such as
  // {"window":{"offset":0,"limit":7,"sort":{"column":"date","direction":"asc"}}}. Values are
  // passed on unchecked, which lets the refusal tests send a negative offset or an unknown
  // direction.
  json::Value v = json::Value::object();
  if (!entity.empty()) v.set("entity", entity);
  v.set("offset", static_cast<double>(w.offset));
  v.set("limit", static_cast<double>(w.limit));
  if (!w.filter.empty()) v.set("filter", w.filter);
  if (!w.from.empty()) v.set("from", w.from);
  if (!w.to.empty()) v.set("to", w.to);
  // The direction travels only together with a column; without one the server is left to its own
  // order.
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

// A list's filter as the page applies it: the row's fields joined, each folded, holding the text.
using Matches = std::function<bool(const json::Value& row, const std::string& needle)>;
// The field names are captured by value, because the returned matcher outlives the argument it was
// made from.
Matches byFields(std::vector<std::string> fields) {
  return [fields](const json::Value& r, const std::string& needle) {
    std::string key;
    // The \x01 between the fields keeps a needle from matching across a border: fields "12" and
    // "34" must not be found by "23".
    for (std::size_t i = 0; i < fields.size(); ++i) key += (i ? "\x01" : "") + fieldText(r.find(fields[i]));
    // An empty needle is found at position 0, so no filter keeps each row, even when the list of
    // fields is empty.
    return key.find(needle) != std::string::npos;
  };
}

// The value a row is sorted by; a column the row has not as a member is worked out by `derived`.
using Derived = std::function<json::Value(const json::Value& row, const std::string& column)>;

// What the window must hold: {"total":N,"rows":[…]} from the whole list, whose rows' key is `id`.
std::string expected(const json::Array& whole, const Matches& matches, const Window& w, const std::string& id = "id",
                     const Derived& derived = nullptr) {
  // Pointers into `whole` are sorted instead of copies of the rows, so `whole` must stay unchanged
  // until the slice is built.
  std::vector<const json::Value*> rows;
  const std::string needle = fold(w.filter);
  for (const json::Value& r : whole)
    if (matches(r, needle)) rows.push_back(&r);
  // Without a sort column the rows keep the order of the whole list, so the server's unsorted
  // window has to follow that same order.
  if (!w.column.empty()) {
    const bool desc = w.direction == "desc";
    // `derived` is called just for a column the row lacks. Its default is empty, and calling an
    // empty std::function throws, so a test that sorts by such a column must supply one.
    auto value = [&](const json::Value* r) { return r->find(w.column) ? *r->find(w.column) : derived(*r, w.column); };
    std::stable_sort(rows.begin(), rows.end(), [&](const json::Value* a, const json::Value* b) {
      const json::Value x = value(a), y = value(b);
      // Equal values are ordered by the row's key, which makes the order total and the slice
      // unambiguous. Descending turns the ties round too: rows 3 and 7 with the same amount come
      // as 3, 7 ascending and as 7, 3 descending.
      const bool before = less(x, y) || (!less(y, x) && a->find(id)->asNumber() < b->find(id)->asNumber());
      const bool after = less(y, x) || (!less(x, y) && b->find(id)->asNumber() < a->find(id)->asNumber());
      return desc ? after : before;
    });
  }
  json::Value out = json::Value::object();
  // The total counts the rows left by the filter, before offset and limit cut the slice.
  out.set("total", static_cast<double>(rows.size()));
  json::Value slice = json::Value::array();
  // Both bounds are checked, so a window reaching past the end is shortened: offset 18 and limit 7
  // over 20 rows give rows 18 and 19. An offset beyond the last row gives an empty array, while
  // the total stays.
  for (std::size_t i = static_cast<std::size_t>(w.offset); i < rows.size() && i < static_cast<std::size_t>(w.offset + w.limit); ++i)
    slice.push(*rows[i]);
  out.set("rows", slice);
  // The answer is compared as written JSON, so a difference in one member of one row is enough to
  // fail.
  return json::write(out);
}

// Runs each test once per backend. SetUp makes a new ServerProcess for each run, so a test starts
// without the records of the one before.
class Windows : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  // Sends a call that is expected to succeed and hands back its data. EXPECT records a failure
  // with the answer's body but does not stop the test, so the caller goes on with whatever data
  // came back.
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server_->call(action, data);
    EXPECT_TRUE(a.success()) << a.body;
    return a.data();
  }
  // Every window of the table against the whole list, as it stands now.
  // The report's lists are its answer's `part`, their windows of `entity`.
  void checkWindows(const std::string& action, const std::vector<std::string>& fields, const std::vector<Window>& ws,
                    const std::string& part = "", const std::string& entity = "") {
    // Leaves the other members of Of at their defaults: rows keyed by "id", no derived column and
    // no day.
    checkWindows(action, byFields(fields), ws, {part, entity});
  }
  // How a list departs from the plain case. An empty part means that the answer itself is the
  // list, and an empty entity or asOf leaves that key out of the request.
  struct Of {
    std::string part, entity;   // get_report's list and the entity its windows name
    std::string id = "id";      // the key of a row
    Derived derived = nullptr;  // a sort column that is not a member of the row
    std::string asOf = "";      // the day the party balances are aged at
  };
  // Fetches the whole list once and then checks each window against a slice of it. Nothing may be
  // written to the server while this runs, or the windows would be compared with an outdated list.
  void checkWindows(const std::string& action, const Matches& matches, const std::vector<Window>& ws, const Of& of) {
    json::Value ask = json::Value::object();
    // The day is sent with the whole list as well as with each window, since balances aged at
    // different days could not be compared.
    if (!of.asOf.empty()) ask.set("as_of", of.asOf);
    json::Value whole = ok(action, ask);
    if (!of.part.empty()) whole = *whole.find(of.part);
    for (const Window& w : ws) {
      SCOPED_TRACE(action + " offset " + std::to_string(w.offset) + " filter «" + w.filter + "» sort " + w.column + " " +
                   w.direction + " from " + w.from + " to " + w.to);
      // The period, as the report's page keeps it: from ≤ date ≤ to, in text order.
      auto inPeriod = [&](const json::Value& r, const std::string& needle) {
        // Text order is date order because the dates are zero-padded with the year first:
        // "1403/12/29" < "1404/01/05". A row without a date counts as "", which passes while
        // `from` is empty and fails once it is set.
        const std::string date = r.find("date") ? r.find("date")->asString() : "";
        return (w.from.empty() || w.from <= date) && (w.to.empty() || date <= w.to) && matches(r, needle);
      };
      json::Value data = windowOf(w, of.entity);
      // The day stands beside "window" in the request, not inside it.
      if (!of.asOf.empty()) data.set("as_of", of.asOf);
      EXPECT_EQ(json::write(ok(action, data)), expected(whole.asArray(), inPeriod, w, of.id, of.derived));
    }
  }
  std::unique_ptr<ServerProcess> server_;
};

// A purchase with a single line of quantity 1 that carries the whole amount, so a test can pick a
// total freely and the line still adds up to it.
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
  // These six and the fourteen below make 20 invoices, the number the offsets further down are
  // chosen for.
  for (const json::Value& p : made) ok("create_invoice", p);
  // The remainder of 9 keeps the day to one digit after the "0", so days run from 01 to 09 and
  // then repeat. Amounts cycle through 0, 100 and 200, which gives ties on both columns and some
  // zero amounts.
  for (int i = 0; i < 14; ++i) ok("create_invoice", invoice("n" + std::to_string(i), "", "1404/03/0" + std::to_string(i % 9 + 1), 100.0 * (i % 3)));
  const std::vector<std::string> fields = {"invoice_no", "order_no", "date"};
  std::vector<Window> ws;
  // "1024" and "۱۰۲۴" must both find "۱۰۲۴" and "1024-B". The percent sign, underscore, backslash
  // and quotes have to match as plain characters, with no meaning as wildcards or escapes. One
  // entry that looks empty holds a lone ZWNJ.
  for (const std::string filter : {"", "1024", "۱۰۲۴", "٣٤", "34", "ORD-7", "<b>", "سفارش‌ها", "‌", "x%_", "%", "_", "\\", "o\"k", "\"", "1404/0", "nothing here"})
    ws.push_back({0, 50, filter, "", ""});
  for (const std::string column : {"invoice_no", "date", "order_no", "total_amount", "id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 7, "", column, dir});
      // "140" occurs in each of the dates, so the filter keeps the 20 rows while still being
      // applied together with the sort. The window then holds rows 5 to 11.
      ws.push_back({5, 7, "140", column, dir});
      ws.push_back({18, 7, "", column, dir});  // past the end: the last two
    }
  checkWindows("list_invoices", fields, ws);

  // Every write keeps the search in step: an edit, a delete and a restore.
  const json::Value whole = ok("list_invoices", json::Value::object());
  // `first` is the last row of the list and `second` below is its first row. They are different
  // records, so the edit leaves the version read for the delete still valid.
  const json::Value& first = whole.asArray().back();
  json::Value edit = with(invoice("تازه‌۹۹", "", "1404/01/05", 1500), "id", first.find("id")->asNumber());
  edit.set("entity", "invoice");
  ok("update_record", edit);
  const json::Value& second = whole.asArray()[0];
  json::Value del = ref("invoice", second.find("id")->asNumber());
  del.set("version", second.find("version")->asNumber());
  ok("delete_record", del);
  // Checks both sides of the writes: the new number is found by its Persian digits, and searches
  // over the old texts agree with the list as it now stands.
  checkWindows("list_invoices", fields, {{0, 50, "۹۹", "", ""}, {0, 50, "1024", "", ""}, {0, 50, "n13", "", ""}, {0, 50, "", "date", "asc"}});
  ok("restore_record", ref("invoice", second.find("id")->asNumber()));
  checkWindows("list_invoices", fields, {{0, 50, "n13", "", ""}});
}

TEST_P(Windows, ReceiptsAreTheWholeListsSliceByDateAndAmount) {
  // Each receipt below pays this one sale, so their sum of 992,077 has to stay within its total.
  const double sale = ok("create_sale", salePayload()).find("id")->asNumber();
  for (double total : {990000.0, 24.0, 1024.0, 5.0, 1024.0})  // part payments within its 1,000,001
    ok("create_receipt", with(cashReceipt(json::Value(sale), total), "date", total == 24 ? "1403/05/05" : "1404/02/10"));
  std::vector<Window> ws;
  // The amount is searched by its digits, so "24" finds the receipt of 24 and also both receipts
  // of 1024.
  for (const std::string filter : {"", "1024", "۱۰۲۴", "24", "1403", "0"}) ws.push_back({0, 50, filter, "", ""});
  // Four receipts share a date and two share an amount, so the order within those groups rests on
  // the id.
  for (const std::string column : {"date", "total_amount", "cash_amount", "share_zelmavi"})
    for (const std::string dir : {"asc", "desc"}) ws.push_back({1, 3, "", column, dir});
  checkWindows("list_receipts", {"date", "total_amount"}, ws);
}

// The sale counterpart of invoice(), again with one line that carries the total. A partyId of 0
// means none was given and leaves the payload's party_id as it was.
json::Value sale(const std::string& description, const std::string& date, double total, const std::string& no = "",
                 double partyId = 0) {
  json::Value p = with(with(with(salePayload(), "description", description), "date", date), "invoice_no", no);
  json::Value lines = json::Value::array();
  lines.push(line("کالا", 1, total, total));
  p.set("lines", lines);
  p.set("total_amount", total);
  if (partyId) p.set("party_id", partyId);
  return p;
}

// Keys the tests do not vary are sent as empty strings, so the payload has the same set of keys
// for each party.
json::Value party(const std::string& name, const std::string& kind, const std::string& phone, const std::string& nationalId = "") {
  json::Value p = json::Value::object();
  for (const char* key : {"address", "postal_code", "economic_code", "note"}) p.set(key, "");
  p.set("name", name);
  p.set("kind", kind);
  p.set("phone", phone);
  p.set("national_id", nationalId);
  return p;
}

// The report's filter as its page applies it: the record's number (its description when it
// has none), its date, or the name of the party it names.
Matches reportFilter(const json::Value& parties) {
  // Names are folded and copied into the matcher, which makes it a snapshot: after a party is
  // renamed, a new matcher must be built from a new list_parties answer.
  std::map<double, std::string> names;
  for (const json::Value& p : parties.asArray()) names[p.find("id")->asNumber()] = fold(p.find("name")->asString());
  return [names](const json::Value& r, const std::string& needle) {
    const std::string no = r.find("invoice_no") ? r.find("invoice_no")->asString() : "";
    // The description is searched only when the number is empty. The sale numbered "S-۷" is found
    // by "s-7" but not by the "<i>" in its description.
    const std::string shown = fold(no.empty() ? r.find("description")->asString() : no);
    const json::Value* party = r.find("party_id");
    // A missing or null party_id, or an id that is not in the map, gives an empty name, and the
    // record is then matched by its other texts alone.
    const std::string name = party && !party->isNull() && names.count(party->asNumber()) ? names.at(party->asNumber()) : "";
    // The texts are searched one by one, so a needle cannot match across two of them.
    return shown.find(needle) != std::string::npos || fold(r.find("date")->asString()).find(needle) != std::string::npos ||
           (!name.empty() && name.find(needle) != std::string::npos);
  };
}

TEST_P(Windows, TheReportsListsAreItsSliceWithinItsPeriod) {
  // The name folds to "<b>acme</b> 24", so the filters "24", "acme" and "<b>" also reach records
  // that show these texts only through their party.
  const double acme = ok("create_party", party("<b>Acme</b> ۲۴", "customer", "")).find("id")->asNumber();
  const double zwnj = ok("create_party", party("بازرگانی می‌خواهم", "both", "0912")).find("id")->asNumber();
  const std::vector<json::Value> sales = {
      sale("فروش نقدی | شماره: ۱۰۲۴", "1404/01/05", 1500, "", acme), sale("<i>Cash</i> 1024", "1404/02/01", 900, "S-۷"),
      sale("می‌خواهم", "1404/01/05", 1500, "", zwnj),                 sale("a%_\\b \"q\"", "1403/12/29", 20),
      sale("", "1402/06/30", 7, "", acme),                              sale("٣٤ cash", "1404/02/01", 900, "x%_1"),
  };
  for (const json::Value& p : sales) ok("create_sale", p);
  // Together with the six above this makes 15 sales, with repeated dates and amounts to give ties.
  for (int i = 0; i < 9; ++i) ok("create_sale", sale("s" + std::to_string(i), "1404/03/0" + std::to_string(i % 4 + 1), 100.0 * (i % 3 + 1)));
  // The rows cover a number alone, a description alone, both, and neither. The last one can be
  // found only by its date or its party.
  for (const auto& [no, desc, date] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"۱۰۲۴", "", "1404/01/05"}, {"", "خرید <b>24</b>", "1404/02/01"}, {"P-7", "acme", "1403/12/29"}, {"", "", "1404/03/01"}}) {
    json::Value p = with(with(invoice(no, "", date, 1500), "description", desc), "party_id", acme);
    ok("create_invoice", p);
  }
  // The receipts need an existing sale to pay, and its id is read from the whole report.
  const double saleId = ok("get_report", json::Value::object()).find("sales")->asArray()[1].find("id")->asNumber();
  for (const auto& [no, desc, date] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"5", "", "1404/02/10"}, {"", "دریافت ۲۴ می‌خواهم", "1403/12/29"}, {"", "", "1404/01/05"}}) {
    ok("create_receipt", with(with(with(cashReceipt(json::Value(saleId), 50), "invoice_no", no), "description", desc), "date", date));
  }
  const Matches matches = reportFilter(ok("list_parties", json::Value::object()));
  const std::vector<std::string> filters = {"", "1024", "۱۰۲۴", "24", "34", "CASH", "acme", "<b>", "<i>", "می‌خواهم", "‌", "%_",
                                            "\\", "\"", "1404/0", "s-7", "none"};
  // This local type hides the fixture's Of inside the test. The braces in the checkWindows call
  // below still build the fixture's own.
  struct Of {
    std::string part, entity;
    std::vector<std::string> columns;
  };
  for (const Of& of : {Of{"sales", "sale", {"date", "total_amount", "description", "invoice_no", "id"}},
                       Of{"invoices", "invoice", {"invoice_no", "date", "order_no", "total_amount"}},
                       Of{"receipts", "receipt", {"date", "total_amount", "cash_amount", "share_zelmavi"}}}) {
    std::vector<Window> ws;
    for (const std::string& filter : filters) {
      ws.push_back({0, 50, filter, "", ""});
      // Each filter is also tried within a period, since text and dates must both hold for a row
      // to count in the total.
      ws.push_back({0, 50, filter, "", "", "1404/01/01", "1404/02/31"});
    }
    ws.push_back({0, 50, "", "", "", "1404/02/01", ""});
    ws.push_back({0, 50, "", "", "", "", "1403/12/29"});
    ws.push_back({0, 50, "", "", "", "1404/05/01", "1404/01/01"});  // a start after the end: nothing
    for (const std::string& column : of.columns)
      for (const std::string dir : {"asc", "desc"}) {
        ws.push_back({0, 6, "", column, dir});
        // Filter, sort, offset and period together: the period has to be applied before the offset
        // is counted.
        ws.push_back({1, 4, "140", column, dir, "1404/01/05", "1404/03/02"});
        // Of the 15 sales this leaves the last two; the four invoices and three receipts give no
        // rows but must still report their full total.
        ws.push_back({13, 6, "", column, dir});
      }
    checkWindows("get_report", matches, ws, {of.part, of.entity});
  }

  // Edits of a record and of a party's name, and a delete, keep the search in step.
  const json::Value whole = *ok("get_report", json::Value::object()).find("sales");
  const json::Value& last = whole.asArray().back();
  // The number is left empty, so the "۹۹" searched for below can be found only through the
  // description.
  json::Value edit = with(sale("تازه‌۹۹", "1404/01/05", 1500), "id", last.find("id")->asNumber());
  edit.set("entity", "sale");
  ok("update_record", edit);
  const json::Value& first = whole.asArray()[0];
  json::Value del = ref("sale", first.find("id")->asNumber());
  del.set("version", first.find("version")->asNumber());
  ok("delete_record", del);
  // Renaming the party touches no sale, yet the search has to change: its sales must now be found
  // by "globex" and no longer by "acme".
  json::Value renamed = with(party("Globex", "customer", ""), "id", acme);
  renamed.set("entity", "party");
  renamed.set("version", 1.0);
  ok("update_record", renamed);
  // The matcher is built again from the current parties, because the earlier one still holds the
  // old name.
  checkWindows("get_report", reportFilter(ok("list_parties", json::Value::object())),
               {{0, 50, "۹۹", "", ""}, {0, 50, "s8", "", ""}, {0, 50, "acme", "", ""}, {0, 50, "globex", "", ""}, {0, 50, "", "description", "asc"}},
               {"sales", "sale"});
  // A window must say which of the report's lists it is of; without one the report is whole.
  for (const std::string entity : {"", "party", "sales"}) {
    Answer a = server_->call("get_report", windowOf({0, 10, "", "", ""}, entity));
    EXPECT_FALSE(a.success());
    EXPECT_EQ(a.message(), "پنجرهٔ گزارش: «entity» باید invoice، receipt یا sale باشد.");
  }
  // The date has the right shape but a month 13, so the refusal has to come from its value and not
  // its pattern.
  Answer badDate = server_->call("get_report", windowOf({0, 10, "", "", "", "1404/13/01"}, "sale"));
  EXPECT_FALSE(badDate.success());
  EXPECT_TRUE(ok("get_report", json::Value::object()).find("sales")->isArray());
}


TEST_P(Windows, PartiesAreTheWholeListsSliceInIdOrder) {
  const std::vector<json::Value> made = {
      party("بازرگانی نمونه", "customer", "۰۲۱-۵۵۵۵"), party("<b>Acme</b>", "supplier", "021-5555"),
      party("می‌خواهم", "both", "", "۱۰۳۸۰۲۸۴۷۹۰"),     party("acme %_ \\ \"", "customer", "0912"),
      party("ACME", "supplier", "٠٩١٢ 34"),
  };
  for (const json::Value& p : made) ok("create_party", p);
  // These eight bring the list to 13 parties. The phones "0", "1" and "2" repeat, giving ties; as
  // strings they are searchable, "0" included.
  for (int i = 0; i < 8; ++i) ok("create_party", party("p" + std::to_string(i), i % 2 ? "customer" : "supplier", std::to_string(i % 3)));
  const std::vector<std::string> fields = {"name", "phone", "national_id", "economic_code"};
  std::vector<Window> ws;
  for (const std::string filter : {"", "acme", "ACME", "۵۵۵۵", "0912", "1038028", "<b>", "می‌خواهم", "‌", "%_", "\\", "\"", "p7", "none"})
    ws.push_back({0, 50, filter, "", ""});
  // No filter and no sort: the slice must be rows 3 to 6 in the order of the whole list.
  ws.push_back({3, 4, "", "", ""});
  for (const std::string column : {"name", "kind", "phone", "id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 5, "", column, dir});
      // Three names contain "acme" in either case, so offset 1 gives the last two of them while
      // the total stays 3.
      ws.push_back({1, 3, "acme", column, dir});
      ws.push_back({11, 5, "", column, dir});
    }
  checkWindows("list_parties", fields, ws);

  // An edit and a delete keep the search in step.
  const json::Value whole = ok("list_parties", json::Value::object());
  const json::Value& first = whole.asArray()[0];
  // The edit also clears the phone, so the searches below cover both a text that was added and one
  // that was taken away.
  json::Value edit = with(party("تازه‌۹۹", "customer", ""), "id", first.find("id")->asNumber());
  edit.set("entity", "party");
  ok("update_record", edit);
  const json::Value& last = whole.asArray().back();
  json::Value del = ref("party", last.find("id")->asNumber());
  del.set("version", last.find("version")->asNumber());
  ok("delete_record", del);
  checkWindows("list_parties", fields, {{0, 50, "99", "", ""}, {0, 50, "۵۵۵۵", "", ""}, {0, 50, "p7", "", ""}, {0, 50, "", "name", "desc"}});
}

// A receipt of `sale` with `cash` and a cheque of each amount.
json::Value paying(double sale, double cash, const std::vector<double>& cheques, const std::string& date = "1404/02/10") {
  // Payload whose sums agree with each other: cash 500 with cheques of 300 and 200 gives a
  // non-cash amount of 500 and a total of 1000.
  json::Value p = with(cashReceipt(json::Value(sale), cash), "date", date);
  json::Value checks = json::Value::array();
  double total = cash;
  for (std::size_t i = 0; i < cheques.size(); ++i) {
    checks.push(cheque("c" + std::to_string(i), cheques[i], "1404/06/01"));
    total += cheques[i];
  }
  p.set("checks", checks);
  // A receipt with both cash and cheques counts as non-cash too; one cheque is enough.
  p.set("is_non_cash", !cheques.empty());
  p.set("non_cash_amount", total - cash);
  p.set("total_amount", total);
  return p;
}

TEST_P(Windows, SaleBalancesAreTheWholeListsSliceThroughEveryPayment) {
  // Ids in order of creation. Indexes 0 to 5 are the sales listed below and 6 to 13 are s0 to s7,
  // so sales[7] is s1 with a total of 200.
  std::vector<double> sales;
  const std::vector<json::Value> made = {
      sale("فروش نقدی | شماره: ۱۰۲۴", "1404/01/05", 1500, "۱۰۲۴"), sale("<i>Cash</i> 1024", "1404/02/01", 900, "S-7"),
      sale("می‌خواهم", "1404/01/05", 1500),                           sale("a%_\\b \"q\"", "1403/12/29", 20, "x%_1"),
      sale("", "1402/06/30", 7),                                        sale("٣٤ cash", "1404/02/01", 900, "34"),
  };
  for (const json::Value& p : made) sales.push_back(ok("create_sale", p).find("id")->asNumber());
  for (int i = 0; i < 8; ++i) sales.push_back(ok("create_sale", sale("s" + std::to_string(i), "1404/03/01", 100.0 * (i % 3 + 1))).find("id")->asNumber());
  std::vector<json::Value> receipts;
  // The receipts cover the cases of payment: sales[0] is paid in part by two of them, sales[1] in
  // full by cheques, sales[5] in full in cash, and sales[7] half, in cash and cheque.
  receipts.push_back(ok("create_receipt", paying(sales[0], 500, {300, 200})));
  receipts.push_back(ok("create_receipt", paying(sales[0], 100, {})));
  receipts.push_back(ok("create_receipt", paying(sales[1], 0, {400, 400, 100})));
  receipts.push_back(ok("create_receipt", paying(sales[5], 900, {})));
  receipts.push_back(ok("create_receipt", paying(sales[7], 50, {50})));
  // Cheques of every kind of status: cleared, bounced, endorsed, returned.
  const json::Value cheques = ok("list_cheques", json::Value::object());
  // Takes one cheque through its statuses in order. `cheques` was read once, so its version serves
  // for the first step, and each later step must send the version returned by the step before.
  auto move = [&](std::size_t at, const std::vector<std::string>& steps) {
    const json::Value& c = cheques.asArray()[at];
    double version = c.find("version")->asNumber();
    for (const std::string& to : steps) {
      json::Value m = with(with(with(json::Value::object(), "id", c.find("id")->asNumber()), "version", version), "status", to);
      if (to == "endorsed") m.set("endorsed_to", "بازرگانی نمونه");
      version = ok("update_cheque", m).find("version")->asNumber();
    }
  };
  // Four of the six cheques are moved, each to a different end, and two stay as they were
  // received.
  move(0, {"deposited", "cleared"});
  move(1, {"deposited", "bounced"});
  move(2, {"endorsed"});
  move(3, {"returned"});

  const std::vector<std::string> fields = {"invoice_no", "description", "date", "total_amount"};
  // A function, because the same windows are checked before and after the changes below.
  auto windows = [&] {
    std::vector<Window> ws;
    for (const std::string filter : {"", "1024", "۱۰۲۴", "34", "٣٤", "CASH", "<i>", "می‌خواهم", "‌", "%_", "\\", "\"", "s-7", "1500", "none"})
      ws.push_back({0, 50, filter, "", ""});
    for (const std::string column : {"date", "invoice_no", "description", "total_amount", "cash", "cleared", "pending", "bounced", "remainder", "sale_id"})
      for (const std::string dir : {"asc", "desc"}) {
        ws.push_back({0, 5, "", column, dir});
        ws.push_back({1, 3, "140", column, dir});
        // Twelve rows in, the 14 sales leave two; after the delete further down there are 13, and
        // one is left.
        ws.push_back({12, 5, "", column, dir});
      }
    return ws;
  };
  // Rows of this list are keyed by "sale_id", which must be named here because ties are settled by
  // it.
  checkWindows("list_sale_balances", byFields(fields), windows(), {"", "", "sale_id"});

  // Every change of what a sale received or owes: a receipt's cash edited and moved to another
  // sale, a receipt deleted, a sale's total edited, a sale deleted and restored.
  json::Value moved = with(paying(sales[2], 700, {}), "id", receipts[1].find("id")->asNumber());
  moved.set("entity", "receipt");
  moved.set("version", receipts[1].find("version")->asNumber());
  ok("update_record", moved);
  // This receipt was the whole payment of sales[5], which therefore owes its full 900 again before
  // it is deleted and restored below.
  json::Value gone = ref("receipt", receipts[3].find("id")->asNumber());
  gone.set("version", receipts[3].find("version")->asNumber());
  ok("delete_record", gone);
  json::Value dearer = with(sale("<i>Cash</i> 1024", "1404/02/01", 2500, "S-7"), "id", sales[1]);
  dearer.set("entity", "sale");
  // Receipts already name this sale, yet version 1 is sent: the test counts on payments leaving a
  // sale's version alone.
  dearer.set("version", 1.0);
  ok("update_record", dearer);
  json::Value sold = ref("sale", sales[5]);
  sold.set("version", 1.0);
  ok("delete_record", sold);
  ok("restore_record", ref("sale", sales[5]));
  // sales[9] is s3, which has no receipts and stays deleted, so its row must be gone from the
  // list.
  json::Value plain = ref("sale", sales[9]);
  plain.set("version", 1.0);
  ok("delete_record", plain);
  checkWindows("list_sale_balances", byFields(fields), windows(), {"", "", "sale_id"});
}

TEST_P(Windows, DesksPayingOneSaleAtOnceAreEachCountedInItsKeptBalance) {
  const double sale = ok("create_sale", salePayload()).find("id")->asNumber();
  // Read once before the threads start, so they share a plain string and do not touch server_ for
  // it.
  const std::string token = server_->token();
  std::vector<std::thread> desks;
  // Atomic because twelve threads add to it at once. Successes are counted here and judged after
  // the join.
  std::atomic<int> paid{0};
  for (int d = 0; d < 12; ++d)
    desks.emplace_back([&] {
      // Each desk has a client of its own, so its ten calls go out alongside those of the other
      // desks.
      auto cli = server_->client();
      for (int i = 0; i < 10; ++i) paid += call(*cli, "create_receipt", paying(sale, 1, {}), token).success();
    });
  for (auto& d : desks) d.join();
  // 12 desks with 10 receipts of 1 each. ASSERT stops here on a failed payment, since the sums
  // below mean something only if each one was accepted.
  ASSERT_EQ(paid.load(), 120);
  const json::Value whole = ok("list_sale_balances", json::Value::object());
  // Updates of the kept balance that overwrote each other would leave less than 120 here, although
  // each call had succeeded.
  EXPECT_EQ(whole.asArray()[0].find("cash")->asNumber(), 120);
  EXPECT_EQ(ok("list_receipts", windowOf({0, 1, "", "", ""})).find("total")->asNumber(), 120);  // the kept count too
  checkWindows("list_sale_balances", byFields({}), {{0, 10, "", "", ""}, {0, 10, "", "remainder", "asc"}}, {"", "", "sale_id"});
}

TEST_P(Windows, PartyBalancesAreTheWholeListsSliceByEverySum) {
  // Ids in order of creation; the tables below name a party by its index here. Index 5 gets no
  // sale, purchase or payment.
  std::vector<double> parties;
  for (const json::Value& p : {party("بازرگانی نمونه", "customer", "۰۲۱-۵۵۵۵"), party("<b>Acme</b>", "supplier", "021-5555"),
                               party("می‌خواهم", "both", "", "۱۰۳۸۰۲۸۴۷۹۰"), party("acme %_ \\ \"", "customer", "0912"),
                               party("ACME", "both", "٠٩١٢ 34"), party("بی‌حساب", "customer", "1")})
    parties.push_back(ok("create_party", p).find("id")->asNumber());
  // Sales of every age on 1404/05/10 (0–30, 31–60, 61–90, over 90 days, one after it), purchases, payments.
  const std::vector<std::tuple<std::size_t, double, std::string>> sold = {
      {0, 1000, "1404/05/10"}, {0, 2000, "1404/04/10"}, {0, 3000, "1404/04/09"}, {1, 500, "1404/03/01"},
      {2, 700, "1403/01/01"},  {2, 700, "1404/06/01"},  {3, 1000, "1404/05/01"}, {4, 90, "1404/02/10"},
      {4, 90, "1404/04/11"},   {0, 10, "1404/02/11"}};
  std::vector<double> sales;
  // The first months of this calendar have 31 days, so on 1404/05/10 the sale of 1404/04/11 is 30
  // days old and that of 1404/04/10 is 31. They fall on either side of the first age limit.
  for (const auto& [who, total, date] : sold) sales.push_back(ok("create_sale", sale("", date, total, "", parties[who])).find("id")->asNumber());
  std::vector<double> bought;
  for (const auto& [who, total] : std::vector<std::pair<std::size_t, double>>{{1, 800}, {2, 700}, {2, 100}, {4, 90}})
    bought.push_back(ok("create_invoice", with(invoice("P", "", "1404/01/05", total), "party_id", parties[who])).find("id")->asNumber());
  // Pays 600 of the 1000 of sales[0], 500 of it in cheques. The payments below settle sales[2] in
  // cash and sales[4] by cheque, and half of sales[6].
  ok("create_receipt", paying(sales[0], 100, {200, 300}));
  const json::Value paid = ok("create_receipt", paying(sales[2], 3000, {}));
  ok("create_receipt", paying(sales[4], 0, {700}));
  ok("create_receipt", paying(sales[6], 500, {}));

  // The rows have no "overdue" member, so the sort value is worked out as the sum of the three
  // groups older than 30 days. The column name is ignored because this is the one derived column
  // in the test.
  auto overdue = [](const json::Value& r, const std::string&) {
    double sum = 0;
    for (const char* k : {"overdue_31_60", "overdue_61_90", "overdue_over_90"}) sum += r.find(k)->asNumber();
    return json::Value(sum);
  };
  // As the page filters the balances: the name or the phone.
  const Matches namePhone = [](const json::Value& r, const std::string& needle) {
    return fold(r.find("name")->asString()).find(needle) != std::string::npos ||
           fold(r.find("phone")->asString()).find(needle) != std::string::npos;
  };
  std::vector<Window> ws;
  for (const std::string filter : {"", "acme", "ACME", "۵۵۵۵", "0912", "34", "1038028", "<b>", "می‌خواهم", "‌", "%_", "\\", "\"", "none"})
    ws.push_back({0, 50, filter, "", ""});
  for (const std::string column : {"name", "kind", "phone", "balance", "cheques_in_hand", "receivable", "payable", "overdue", "party_id"})
    for (const std::string dir : {"asc", "desc"}) {
      ws.push_back({0, 4, "", column, dir});
      ws.push_back({1, 2, "acme", column, dir});
      ws.push_back({5, 4, "", column, dir});
    }
  // The same records are aged at two days. On 1404/01/01 most of these sales still lie ahead, so
  // the age groups and the order by "overdue" must follow the day asked for.
  for (const std::string asOf : {"1404/05/10", "1404/01/01"}) checkWindows("list_party_balances", namePhone, ws, {"", "", "party_id", overdue, asOf});

  // Every change of what a party owes or is owed: a sale moved to another party and another
  // day, a purchase moved and one deleted, a receipt deleted, a cheque bounced, a party added.
  auto edit = [&](const std::string& entity, double id, json::Value p) {
    p.set("entity", entity);
    p.set("id", id);
    p.set("version", 1.0);
    ok("update_record", p);
  };
  // Party, date and total change in one edit: 2000 leaves the first party and 2500 of another age
  // is added to the fourth.
  edit("sale", sales[1], sale("", "1404/03/01", 2500, "", parties[3]));
  edit("sale", sales[7], sale("", "1404/02/10", 90, "", parties[0]));  // from a later party to an earlier one
  edit("invoice", bought[0], with(invoice("P", "", "1404/01/05", 300), "party_id", parties[4]));
  json::Value gone = ref("invoice", bought[1]);
  gone.set("version", 1.0);
  ok("delete_record", gone);
  // Deleting this receipt opens the 3000 of sales[2] again, which must return to its party's debt
  // at the age of the sale.
  json::Value unpaid = ref("receipt", paid.find("id")->asNumber());
  unpaid.set("version", paid.find("version")->asNumber());
  ok("delete_record", unpaid);
  const json::Value cheques = ok("list_cheques", json::Value::object());
  for (const json::Value& c : cheques.asArray()) {
    // Picks the cheque by its amount, which no other cheque here shares, and so does not depend on
    // the order of the list.
    if (c.find("amount")->asNumber() != 700) continue;
    double version = c.find("version")->asNumber();
    // The cheque is deposited before it bounces, and each step sends the version returned by the
    // one before.
    for (const std::string to : {"deposited", "bounced"})
      version = ok("update_cheque", with(with(with(json::Value::object(), "id", c.find("id")->asNumber()), "version", version), "status", to))
                    .find("version")->asNumber();
  }
  ok("create_party", party("تازه", "supplier", ""));
  // The same windows at the first of the two days, now against balances that the changes above
  // have moved.
  checkWindows("list_party_balances", namePhone, ws, {"", "", "party_id", overdue, "1404/05/10"});
}

TEST_P(Windows, ABadWindowIsRefusedInWords) {
  struct Case {
    Window w;
    std::string message;
  };
  // Each window breaks one rule. The limits 0 and 1001 lie just outside the accepted range of 1 to
  // 1000. "lines" is part of the invoice payload but is not a column to sort by.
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
    // The message is compared word for word, so changing the server's wording means changing it
    // here too.
    EXPECT_EQ(a.message(), c.message);
  }
  // Without a window every list is the whole list, as before.
  EXPECT_TRUE(ok("list_invoices", json::Value::object()).isArray());
}

// The suite has no prefix, so the backend's name alone tells the runs apart. GoogleTest requires
// these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, Windows, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
