// Cheques after they came in: the statuses and which may follow which, a cheque's identity
// across edits of its receipt, stale changes refused, and what each sales invoice still owes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <regex>

#include "json/reader.h"
#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// Drives a server process through its cheque actions and reads the books back over the same calls.
// A receipt payload creates the cheques, the answer gives their ids, and the fixture's helpers
// then move a cheque by first listing it for its present version, since the server refuses a
// change made on an older one. Where nothing may change, the record is serialized before and after
// and the two texts are compared, so a stray change in a field the test does not name fails too.
// The tests count records exactly, so they rely on each test getting its own server with empty
// books.
double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
// The key must be present and hold a number: the pointer that find returns is used without a
// check, unlike in textOf.
double num(const json::Value& v, const char* key) { return v.find(key)->asNumber(); }
// An absent or non-text field comes back as a marker such as "<status missing>", so a failed
// comparison names the key and a missing field is not taken for an empty text.
std::string textOf(const json::Value& v, const char* key) {
  const json::Value* f = v.find(key);
  return f && f->isString() ? f->asString() : "<" + std::string(key) + " missing>";
}
// Joins the keys in the order the object holds them, with a comma after each, so {"a":1,"b":2}
// gives "a,b,". Comparing the whole string catches a field added, dropped or renamed in an answer.
std::string keysOf(const json::Value& v) {
  std::string out;
  for (const json::Member& m : v.asObject()) out += m.key + ",";
  return out;
}

// The labels the server puts in its refusals. The pair test looks them up with at(), which throws
// for a status without an entry, so a new status needs a label here as well.
const std::map<std::string, std::string> kLabels = {
    {"in_hand", "نزد ما"},     {"deposited", "واگذار به بانک"}, {"cleared", "وصول شد"},
    {"bounced", "برگشت خورد"}, {"endorsed", "خرج شد"},          {"returned", "عودت به مشتری"}};

// Builds a receipt that adds up by construction: the non-cash amount is the cheques' sum and the
// total is that plus the cash. Cash 100000 with cheques of 1, 10, 100, 1000, 10000 and 100000
// gives non-cash 111111 and total 211111. A null saleId makes a receipt that pays no sales
// invoice.
json::Value receiptWith(json::Value saleId, const std::vector<json::Value>& cheques, double cash = 0) {
  json::Value p = cashReceipt(std::move(saleId));
  json::Value list = json::Value::array();
  double sum = 0;
  for (const json::Value& c : cheques) {
    list.push(c);
    sum += num(c, "amount");
  }
  p.set("checks", list);
  p.set("cash_amount", cash);
  p.set("non_cash_amount", sum);
  p.set("total_amount", cash + sum);
  p.set("is_non_cash", !cheques.empty());
  return p;
}

class Cheques : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Has to come before the server is made, so that a backend missing on this machine skips the
    // test instead of failing to start.
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  // A refused call is recorded as a failure but does not stop the test, because a helper that
  // returns a value cannot use ASSERT. A caller that goes on to dereference the data may want its
  // own ASSERT first.
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server_->call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
  json::Value listed(double id) {
    // Kept in a local because the loop walks references into it; a range-for over asArray() of a
    // temporary would read a value already destroyed.
    const json::Value all = ok("list_cheques", json::Value::object());
    for (const json::Value& c : all.asArray())
      if (idOf(c) == id) return c;
    // A null value stands for "not listed", and change() tests for it.
    return json::Value();
  }
  // update_cheque of the cheque as listed now, with `changes`.
  Answer change(double id, json::Value changes) {
    // Reading the version right before the call keeps a move from being refused as stale. A test
    // that wants a stale version has to call update_cheque itself.
    const json::Value now = listed(id);
    changes.set("id", id);
    // A cheque that is not listed has no version to read; 1 keeps the request complete, so the
    // server gets to answer it.
    changes.set("version", now.isNull() ? 1.0 : num(now, "version"));
    return server_->call("update_cheque", changes);
  }
  Answer moveTo(double id, const std::string& status) {
    json::Value c = with(json::Value::object(), "status", status);
    // Endorsing without a payee is refused, which would hide whether the step between statuses
    // itself is allowed.
    if (status == "endorsed") c.set("endorsed_to", "بازرگانی نمونه");
    return change(id, c);
  }
  // Brings a new cheque to `status` by allowed steps.
  void bringTo(double id, const std::string& status) {
    // The steps start from in_hand, the status of a new cheque. Cleared and bounced go by way of
    // deposited because the table has no direct step to them, so a change of the allowed steps
    // must be followed here.
    static const std::map<std::string, std::vector<std::string>> kSteps = {
        {"in_hand", {}},           {"deposited", {"deposited"}},           {"cleared", {"deposited", "cleared"}},
        {"endorsed", {"endorsed"}}, {"bounced", {"deposited", "bounced"}}, {"returned", {"returned"}}};
    for (const std::string& step : kSteps.at(status)) {
      Answer a = moveTo(id, step);
      // In a helper this ASSERT leaves the helper alone. Callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE so that the test stops too.
      ASSERT_TRUE(a.success()) << a.body;
    }
  }
  std::unique_ptr<ServerProcess> server_;
};

// Every status against every other: what the table allows goes through, the rest is refused
// with both labels and changes nothing.
TEST_P(Cheques, EveryPairOfStatusesIsAllowedOrRefusedAsTheTableSays) {
  const std::vector<std::string> all = {"in_hand", "deposited", "cleared", "bounced", "endorsed", "returned"};
  // Holds the steps to a different status; an empty set marks a status that nothing follows.
  // Staying at the same status is not listed and is allowed separately below.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"in_hand", {"deposited", "endorsed", "returned"}},
      {"deposited", {"cleared", "bounced", "in_hand"}},
      {"bounced", {"deposited", "in_hand", "returned"}},
      {"cleared", {}},
      {"endorsed", {}},
      {"returned", {}}};
  // The moves send no date, so the server fills in one that depends on the day of the run. Only
  // its shape can be checked: 14yy/mm/dd, matched against the whole text.
  const std::regex jalali(R"(14\d\d/\d\d/\d\d)");
  for (const std::string& from : all) {
    std::vector<json::Value> cheques;
    // A move uses a cheque up, so each starting status gets a receipt with six cheques, one per
    // target. Index i picks both the cheque and its target, which relies on the receipt returning
    // its cheques in the order sent.
    for (size_t i = 0; i < all.size(); ++i) cheques.push_back(cheque(from + std::to_string(i), 1000, "1404/05/01"));
    const json::Value rec = ok("create_receipt", receiptWith(json::Value(), cheques));
    const json::Array& stored = rec.find("checks")->asArray();
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string& to = all[i];
      SCOPED_TRACE(from + " -> " + to);
      const double id = idOf(stored[i]);
      ASSERT_NO_FATAL_FAILURE(bringTo(id, from));
      // Has to be read after bringTo, whose steps raise the version: a cheque brought to cleared
      // took two steps and stands at version 3.
      const json::Value before = listed(id);
      const Answer a = moveTo(id, to);
      // Of the 36 pairs, the 6 that stay put and the 9 in the table must go through, and the other
      // 21 must be refused.
      const bool expected = from == to || allowed.at(from).count(to) > 0;
      ASSERT_EQ(a.success(), expected) << a.body;
      if (expected) {
        EXPECT_EQ(a.message(), "چک ذخیره شد.");
        EXPECT_EQ(textOf(a.data(), "status"), to);
        // Saving the same status again still counts as a change: cleared to cleared takes version
        // 3 to 4, while the status date below must stay as it was.
        EXPECT_EQ(num(a.data(), "version"), num(before, "version") + 1);
        if (from != to) EXPECT_TRUE(std::regex_match(textOf(a.data(), "status_date"), jalali)) << a.body;
        else EXPECT_EQ(textOf(a.data(), "status_date"), textOf(before, "status_date"));
        // The answer must be the stored cheque field for field, so a desk can show it without
        // listing again.
        EXPECT_EQ(json::write(listed(id)), json::write(a.data()));
      } else {
        EXPECT_EQ(a.message(), "چکی که «" + kLabels.at(from) + "» است نمی‌تواند «" + kLabels.at(to) + "» شود.");
        EXPECT_EQ(json::write(listed(id)), json::write(before));
      }
    }
  }
}

TEST_P(Cheques, AStaleOrInvalidChangeIsRefusedAndChangesNothing) {
  const json::Value rec = ok("create_receipt", chequeReceipt(json::Value()));
  const double id = idOf(rec.find("checks")->asArray().at(0));
  // This step takes the cheque from version 1 to 2, which makes the version 1 sent next a stale
  // one.
  ASSERT_TRUE(moveTo(id, "deposited").success());
  const json::Value now = listed(id);  // version 2

  // Sent past change(), which would fetch the fresh version. Deposited to cleared is an allowed
  // step, so the old version is the one reason left to refuse.
  Answer stale = server_->call("update_cheque", with(with(with(json::Value::object(), "id", id), "version", 1.0),
                                                      "status", "cleared"));
  EXPECT_FALSE(stale.success());
  EXPECT_EQ(stale.message(), "این چک در این فاصله از میز دیگری تغییر کرده است؛ چیزی ذخیره نشد.");
  // A conflict hands back the record as it stands now, so the desk can show what it lost against.
  EXPECT_EQ(json::write(*stale.data().find("record")), json::write(now));
  EXPECT_TRUE(stale.data().find("conflict")->asBool());

  Answer gone = server_->call("update_cheque", with(with(json::Value::object(), "id", 987654.0), "version", 1.0));
  EXPECT_FALSE(gone.success());
  EXPECT_EQ(gone.message(), "این چک در این فاصله از میز دیگری حذف شده است؛ چیزی ذخیره نشد.");
  // An id the books do not hold is answered like a cheque deleted meanwhile: still a conflict, but
  // with no record to show.
  EXPECT_EQ(json::write(gone.data()), R"({"conflict":true,"record":null})");

  // A null message means the wording is not checked, just that the request is refused without a
  // conflict.
  struct Case {
    const char* name;
    json::Value data;
    const char* message;
  };
  // Carries the current version, so the cases built on it cannot be refused as stale and must fail
  // on their own field.
  const json::Value base = with(with(json::Value::object(), "id", id), "version", 2.0);
  const std::vector<Case> invalid = {
      {"no version", with(json::Value::object(), "id", id), "فیلد «version» الزامی است."},
      {"unknown status", with(base, "status", "lost"), nullptr},
      {"bad date", with(with(base, "status", "cleared"), "status_date", "1404/13/01"), nullptr},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.name);
    Answer a = server_->call("update_cheque", c.data);
    EXPECT_FALSE(a.success());
    EXPECT_TRUE(a.data().isNull()) << a.body;  // no conflict: the request itself is refused
    if (c.message) {
      EXPECT_EQ(a.message(), c.message);
    }
  }
  // Passing a cheque on needs to whom.
  const double other = idOf(rec.find("checks")->asArray().at(1));
  // The step from in_hand to endorsed is allowed and the version is fresh, which leaves the absent
  // payee as the reason.
  Answer unnamed = change(other, with(json::Value::object(), "status", "endorsed"));
  EXPECT_EQ(unnamed.message(), "برای خرج چک نام گیرنده لازم است.");
  EXPECT_EQ(json::write(listed(id)), json::write(now));
  // No status date before the receipt's own (1404/02/10).
  Answer early = change(id, with(with(json::Value::object(), "status", "cleared"), "status_date", "1404/02/09"));
  EXPECT_EQ(early.message(),
            "تاریخ وضعیت چک («status_date») 1404/02/09 پیش از تاریخ دریافتی 1404/02/10 است؛ چیزی ذخیره نشد.");
  EXPECT_EQ(json::write(listed(id)), json::write(now));
  // The date given is the one kept; texts come trimmed.
  Answer dated = change(id, with(with(with(json::Value::object(), "status", "cleared"), "status_date", "1404/02/10"),
                                 "note", "  واریز شد "));
  ASSERT_TRUE(dated.success()) << dated.body;
  // The receipt's own date is the earliest one accepted: 1404/02/09 was refused above, 1404/02/10
  // is stored as sent.
  EXPECT_EQ(textOf(dated.data(), "status_date"), "1404/02/10");
  EXPECT_EQ(textOf(dated.data(), "note"), "واریز شد");
}

// An edit of the receipt finds its cheques again by number: their ids, statuses and banks
// stay; a cheque that left our hands cannot leave the receipt, nor the receipt be deleted.
TEST_P(Cheques, ACheckKeepsItsIdentityAcrossEditsOfItsReceipt) {
  const double sale = idOf(ok("create_sale", salePayload("K")));
  // The spaces around the bank's name are there to be trimmed; the stored name is compared without
  // them below.
  json::Value payload = receiptWith(json::Value(sale), {with(cheque("111", 500, "1404/03/01"), "bank", " ملت "),
                                                        cheque("222", 700, "1404/04/01")});
  const json::Value rec = ok("create_receipt", payload);
  const json::Value first = rec.find("checks")->asArray().at(0);
  EXPECT_EQ(keysOf(first),
            "amount,bank,check_date,check_no,drawer,endorsed_to,id,note,receipt_id,sayad_id,status,status_date,version,");
  EXPECT_EQ(textOf(first, "bank"), "ملت");
  EXPECT_EQ(textOf(first, "status"), "in_hand");
  const double deposited = idOf(first), second = idOf(rec.find("checks")->asArray().at(1));
  ASSERT_TRUE(moveTo(deposited, "deposited").success());
  // Taken after the move to deposited, so its version 2 is what the edit of the receipt must leave
  // alone.
  const json::Value kept = listed(deposited);

  // The page sends no bank; " 111 " is the same cheque; 222's amount changes; 333 is new.
  json::Value edit = receiptWith(json::Value(sale), {cheque(" 111 ", 500, "1404/03/01"), cheque("222", 900, "1404/04/01"),
                                                     cheque("333", 100, "1404/05/01")});
  // The move made the receipt one version on.
  const double moved = num(ok("get_record", ref("receipt", idOf(rec))), "version");
  EXPECT_EQ(moved, num(rec, "version") + 1);
  // The version has to be the one after the cheque's move. The version from create_receipt is one
  // behind and would be refused as stale.
  edit = with(with(with(edit, "entity", "receipt"), "id", idOf(rec)), "version", moved);
  const json::Value after = ok("update_record", edit);
  // Stops here when the update was refused, since ok() alone would let the lines below dereference
  // missing data.
  ASSERT_FALSE(after.isNull());
  const json::Array& checks = after.find("checks")->asArray();
  ASSERT_EQ(checks.size(), 3u);
  // The number is matched after trimming, so " 111 " finds cheque 111 with its id, and the status
  // and bank the edit does not send are kept.
  EXPECT_EQ(idOf(checks[0]), deposited);
  EXPECT_EQ(textOf(checks[0], "status"), "deposited");
  EXPECT_EQ(textOf(checks[0], "bank"), "ملت");
  EXPECT_EQ(num(checks[0], "version"), num(kept, "version"));  // nothing of it changed
  EXPECT_EQ(idOf(checks[1]), second);
  // A new amount raises the cheque's own version from 1 to 2 although its status did not move.
  EXPECT_EQ(num(checks[1], "version"), 2);  // its amount changed
  EXPECT_GT(idOf(checks[2]), second);
  EXPECT_EQ(textOf(checks[2], "status"), "in_hand");
  EXPECT_EQ(num(checks[2], "version"), 1);

  // Leaving out the deposited cheque, or deleting the receipt, is refused and changes nothing.
  json::Value drop = receiptWith(json::Value(sale), {cheque("222", 900, "1404/04/01")});
  // Uses the version the last update returned, so the refusal can come from the missing cheque 111
  // and not from a conflict. Cheque 333 is left out too, but it is in hand and the message does
  // not name it.
  drop = with(with(with(drop, "entity", "receipt"), "id", idOf(rec)), "version", num(after, "version"));
  Answer refused = server_->call("update_record", drop);
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(refused.message(), "چک 111 «واگذار به بانک» است و از دریافتی حذف نمی‌شود؛ چیزی ذخیره نشد.");
  Answer undeleted = server_->call("delete_record", ref("receipt", idOf(rec)));
  EXPECT_FALSE(undeleted.success());
  EXPECT_EQ(undeleted.message(), "چک 111 «واگذار به بانک» است و از دست ما خارج شده است؛ دریافتی حذف نمی‌شود.");
  EXPECT_EQ(json::write(ok("get_record", ref("receipt", idOf(rec)))), json::write(after));

  // Back in hand, it may go; a restore brings every cheque back as it was.
  ASSERT_TRUE(change(deposited, with(with(json::Value::object(), "status", "in_hand"), "note", "برگشت از بانک")).success());
  // Read after the move back to in_hand, so the restore is also held to the raised version and the
  // note that came with that move.
  const json::Value before = ok("list_cheques", json::Value::object());
  ok("delete_record", ref("receipt", idOf(rec)));
  // Deleting the receipt takes its cheques out of the list with it.
  EXPECT_EQ(ok("list_cheques", json::Value::object()).asArray().size(), 0u);
  ok("restore_record", ref("receipt", idOf(rec)));
  EXPECT_EQ(json::write(ok("list_cheques", json::Value::object())), json::write(before));
}

// A receipt deleted before cheques had a life comes back with its cheques in hand.
TEST_P(Cheques, AReceiptKeptBeforeChequesHadStatusesComesBackInHand) {
  const std::string kept =
      R"({"id":4242,"sale_id":null,"invoice_no":"5","date":"1404/02/10","description":"","total_amount":300,)"
      R"("cash_amount":0,"non_cash_amount":300,"is_non_cash":true,"share_zelmavi":150,"share_darmik":150,)"
      R"("checks":[{"id":9001,"receipt_id":4242,"check_no":"77","amount":300,"check_date":"1404/06/01"}],)"
      R"("created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z","version":1,"created_by":"","updated_by":""})";
  // The row is planted straight in the history because the server now writes cheques with a
  // status. The JSON goes into a quoted SQL literal, so it must hold no single quote.
  ASSERT_TRUE(server_->write("INSERT INTO history (entity, record_id, version, action, user_name, at, before_record)"
                             " VALUES ('receipt', 4242, 2, 'delete', 'tester', '2025-01-02T00:00:00Z', '" + kept + "')"));
  // No receipt 4242 was ever saved here; the restore works from the record kept in the history.
  const json::Value back = ok("restore_record", ref("receipt", 4242));
  const json::Value& c = back.find("checks")->asArray().at(0);
  EXPECT_EQ(idOf(c), 9001);
  // The kept cheque has no status, bank or version, so these come from defaults: in hand, an empty
  // bank and version 1. Its id 9001 stays.
  EXPECT_EQ(textOf(c, "status"), "in_hand");
  EXPECT_EQ(textOf(c, "bank"), "");
  EXPECT_EQ(num(c, "version"), 1);
}

// A status change is a change of its receipt: one entry, one version on, so a desk saving the
// receipt as it was before the move is told of the conflict and changes nothing.
TEST_P(Cheques, AChangeIsAChangeOfItsReceipt) {
  const json::Value rec = ok("create_receipt", chequeReceipt(json::Value()));
  const double id = idOf(rec.find("checks")->asArray().at(0));
  ASSERT_TRUE(moveTo(id, "deposited").success());
  const json::Value history = ok("get_history", ref("receipt", idOf(rec)));
  // One entry for the creation and one for the move, newest first, so index 0 is the move.
  ASSERT_EQ(history.asArray().size(), 2u);
  const json::Value& entry = history.asArray()[0];
  EXPECT_EQ(textOf(entry, "action"), "update_cheque");
  EXPECT_EQ(num(entry, "version"), 2);
  // The entry holds the whole receipt before and after, with the cheque inside it, not the cheque
  // alone.
  EXPECT_EQ(textOf(entry.find("before")->find("checks")->asArray().at(0), "status"), "in_hand");
  EXPECT_EQ(textOf(entry.find("after")->find("checks")->asArray().at(0), "status"), "deposited");
  const json::Value now = ok("get_record", ref("receipt", idOf(rec)));
  EXPECT_EQ(num(now, "version"), 2);
  // The history keeps the receipt alone; what its sales invoice owes is read when asked.
  EXPECT_EQ(json::write(*entry.find("after")), json::write(without(now, "sale_remainder")));
  // Version 1 is the receipt before the cheque moved, as a desk that opened it earlier would send
  // it.
  json::Value edit = with(with(with(chequeReceipt(json::Value()), "entity", "receipt"), "id", idOf(rec)), "version", 1.0);
  Answer stale = server_->call("update_record", with(edit, "description", "ویرایش"));
  EXPECT_FALSE(stale.success());
  EXPECT_TRUE(stale.data().find("conflict")->asBool()) << stale.body;
  EXPECT_EQ(json::write(*stale.data().find("record")), json::write(now));
  // The same edit with version 2 goes through, which shows that the version was what refused it.
  // The payload says nothing of the status, and the cheque stays deposited.
  const json::Value edited = ok("update_record", with(with(edit, "version", 2.0), "description", "ویرایش"));
  EXPECT_EQ(textOf(edited.find("checks")->asArray().at(0), "status"), "deposited");
  EXPECT_EQ(num(ok("get_history", ref("receipt", idOf(rec))).asArray().at(0), "version"), 3);
}

// What each sales invoice received and still owes, for cash and cheques in every status; and
// the cheques listed by due date with the sales invoice they pay.
TEST_P(Cheques, BalancesOfSalesInvoicesCountEachStatusWhereItBelongs) {
  const json::Value sale = ok("create_sale", salePayload("S1"));  // total 1,000,001
  // A sales invoice without receipts must be listed too, owing its whole total.
  const double untouched = idOf(ok("create_sale", salePayload("S2")));
  const std::vector<std::string> all = {"in_hand", "deposited", "cleared", "bounced", "endorsed", "returned"};
  std::vector<json::Value> cheques;
  // Each amount is ten times the one before, so every digit of a sum tells which status was
  // counted in it. The due dates run the other way, from 1404/09/01 for c0 to 1404/04/01 for c5,
  // so order by due date cannot be mistaken for order of entry.
  double amount = 1;
  for (size_t i = 0; i < all.size(); ++i, amount *= 10)
    cheques.push_back(cheque("c" + std::to_string(i), amount, "1404/0" + std::to_string(9 - i) + "/01"));
  // Cash comes in on two receipts, 200000 here and 100000 on the next, and must be added up to
  // 300000.
  ok("create_receipt", cashReceipt(json::Value(idOf(sale)), 200000));
  const json::Value rec = ok("create_receipt", receiptWith(json::Value(idOf(sale)), cheques, 100000));
  // Pays no sales invoice, so its 5 must show in no balance; its due date puts it first in the
  // list of cheques.
  ok("create_receipt", receiptWith(json::Value(), {cheque("free", 5, "1404/01/01")}));
  const json::Array& stored = rec.find("checks")->asArray();
  // The cheques now stand at in_hand 1, deposited 10, cleared 100, bounced 1000, endorsed 10000
  // and returned 100000.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_NO_FATAL_FAILURE(bringTo(idOf(stored[i]), all[i]));
  const json::Value balances = ok("list_sale_balances", json::Value::object());
  ASSERT_EQ(balances.asArray().size(), 2u);
  EXPECT_EQ(num(balances.asArray()[0], "sale_id"), untouched);  // newest first
  const json::Value& mine = balances.asArray()[1];
  EXPECT_EQ(keysOf(mine), "bounced,cash,cleared,date,description,invoice_no,payable,pending,remainder,sale_id,total_amount,");
  // Pending is 1 + 10 = 11, cleared counts the endorsed cheque as well, 100 + 10000 = 10100, and
  // bounced counts the returned one, 1000 + 100000 = 101000. The remainder is 1000001 - 300000 -
  // 10100 - 11 = 689890: bounced money is still owed. The expected text is parsed and written
  // again so that both sides have the writer's form.
  EXPECT_EQ(json::write(mine),
            json::write(*json::parse("{\"sale_id\":" + json::write(*sale.find("id")) +
                                     R"(,"invoice_no":"S1","date":"1404/02/10","description":"فروش نقدی | شماره: S1",)"
                                     R"("total_amount":1000001,"payable":1000001,"cash":300000,"cleared":10100,"pending":11,)"
                                     R"("bounced":101000,"remainder":689890})")));
  EXPECT_EQ(num(balances.asArray()[0], "remainder"), 1000001);

  // Copies the array out, as the answer it comes from is gone at the end of the statement.
  const json::Array list = ok("list_cheques", json::Value::object()).asArray();
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(keysOf(list[0]),
            "amount,bank,check_date,check_no,direction,drawer,endorsed_to,id,invoice_no,note,receipt_date,receipt_id,"
            "sale_description,sale_id,sale_invoice_no,sayad_id,status,status_date,version,");
  EXPECT_EQ(textOf(list[0], "direction"), "received");
  EXPECT_EQ(textOf(list[0], "check_no"), "free");  // by due date
  // A cheque of no sales invoice still has the sale's fields: a null id, and an empty text for the
  // number.
  EXPECT_TRUE(list[0].find("sale_id")->isNull());
  EXPECT_EQ(textOf(list[0], "sale_invoice_no"), "");
  EXPECT_EQ(textOf(list[1], "check_no"), "c5");
  EXPECT_EQ(textOf(list[1], "sale_invoice_no"), "S1");
  EXPECT_EQ(textOf(list[1], "invoice_no"), "S1");
  EXPECT_EQ(textOf(list[1], "sale_description"), "فروش نقدی | شماره: S1");
  EXPECT_EQ(textOf(list[1], "receipt_date"), "1404/02/10");
  EXPECT_EQ(textOf(list[6], "check_no"), "c0");
}

// The prefix is left empty, so a test's full name is the suite, the test and the backend's name.
INSTANTIATE_TEST_SUITE_P(, Cheques, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
