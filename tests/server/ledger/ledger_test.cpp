// Two desks on one ledger: stale saves and deletes refused, references that hold, creates
// answered again rather than booked twice, and what a payload leaves out kept.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "json/writer.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server::testing;

namespace {

// Takes a record whose "id" is present and numeric: the result of find is used without a check, so
// pass it the data of a reply that succeeded.
double idOf(const json::Value& rec) { return rec.find("id")->asNumber(); }
// A missing or non-numeric version reads as -1, which matches no version expected here, so the
// comparison fails with a figure instead of reading through a null pointer.
double versionOf(const json::Value& rec) {
  const json::Value* v = rec.find("version");
  return v && v->isNumber() ? v->asNumber() : -1;
}

// Each test runs once per backend, on a server process of its own made in SetUp. The tests rely on
// books that start empty: they count whole tables, read the first row of a list and expect the
// first receipt to have id 1.
class Ledger : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    server_ = std::make_unique<ServerProcess>(GetParam());
  }
  ServerProcess& server() { return *server_; }
  std::unique_ptr<ServerProcess> server_;

  // Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
  // value. After a refusal the test therefore goes on with whatever data the reply carried, and
  // the first failure logged is the one to read.
  json::Value ok(const std::string& action, const json::Value& data) {
    Answer a = server().call(action, data);
    EXPECT_TRUE(a.success()) << action << ": " << a.body;
    return a.data();
  }
  // Writes straight into the books, past every check: a ledger from before the checks.
  void plant(const std::string& sql) { EXPECT_TRUE(server().write(sql)) << sql; }
};

TEST_P(Ledger, VersionsStartAtOneAndCountEveryChangeInEveryReply) {
  json::Value inv = ok("create_invoice", purchaseInvoice("V"));
  EXPECT_EQ(versionOf(inv), 1);
  // This edit names no version, so it is saved whatever version the books hold: 1 becomes 2.
  json::Value edit = with(with(purchaseInvoice("V2"), "entity", "invoice"), "id", idOf(inv));
  EXPECT_EQ(versionOf(ok("update_record", edit)), 2);
  // The version sent is the one the desk last saw, not the one it wants: 2 matches the books, and
  // the save makes it 3.
  EXPECT_EQ(versionOf(ok("update_record", with(edit, "version", 2.0))), 3);
  EXPECT_EQ(versionOf(ok("get_record", ref("invoice", idOf(inv)))), 3);
  EXPECT_EQ(versionOf(ok("list_invoices", json::Value::object()).asArray().at(0)), 3);

  json::Value sale = ok("create_sale", salePayload());
  json::Value rec = ok("create_receipt", cashReceipt(json::Value(idOf(sale))));
  EXPECT_EQ(versionOf(rec), 1);
  json::Value report = ok("get_report", json::Value::object());
  EXPECT_EQ(versionOf(report.find("invoices")->asArray().at(0)), 3);
  // Still 1 although a receipt now names this sale: booking a receipt does not count as a change
  // to the sale.
  EXPECT_EQ(versionOf(report.find("sales")->asArray().at(0)), 1);
  EXPECT_EQ(versionOf(report.find("receipts")->asArray().at(0)), 1);
  EXPECT_EQ(versionOf(ok("list_receipts", json::Value::object()).asArray().at(0)), 1);
}

// Desk A saved (version 2) while desk B still held version 1, or A deleted the record.
TEST_P(Ledger, AStaleSaveOrDeleteChangesNothingAndShowsTheRecordAsItIsNow) {
  // What desk B sends as its version. Desk A's save has already moved the record from 1 to 2, so
  // Current is sent as 2 and Stale as 1.
  enum class Sent { NoVersion, Current, Stale };
  struct Case {
    const char* name;
    bool del;            // delete_record, else update_record
    Sent sent;
    bool goneMeanwhile;  // the other desk deleted the record first
    bool succeeds;
    const char* message;  // expected when refused
  };
  const char* kChanged = "این رکورد در این فاصله از میز دیگری تغییر کرده است؛ تغییرات شما ذخیره نشد. نسخهٔ کنونی را ببینید.";
  const char* kChangedDel = "این رکورد در این فاصله از میز دیگری تغییر کرده است؛ حذف انجام نشد. نسخهٔ کنونی را ببینید.";
  const char* kGone = "این رکورد در این فاصله از میز دیگری حذف شده است؛ چیزی ذخیره نشد.";
  const char* kNotFound = "رکوردی با این شناسه پیدا نشد.";
  // When the record is gone, the answer depends on what was sent. With a version, even the last
  // one there was, it is a conflict; without one the server only reports that no such record was
  // found.
  const std::vector<Case> cases = {
      {"update, no version", false, Sent::NoVersion, false, true, ""},
      {"update, current version", false, Sent::Current, false, true, ""},
      {"update, stale version", false, Sent::Stale, false, false, kChanged},
      {"update, deleted meanwhile", false, Sent::Stale, true, false, kGone},
      {"update, deleted meanwhile, no version", false, Sent::NoVersion, true, false, kNotFound},
      {"delete, no version", true, Sent::NoVersion, false, true, ""},
      {"delete, current version", true, Sent::Current, false, true, ""},
      {"delete, stale version", true, Sent::Stale, false, false, kChangedDel},
      {"delete, deleted meanwhile", true, Sent::Current, true, false, kGone},
  };
  // Each case creates a record of its own, so what earlier cases leave in the books does not
  // matter. Invoices and receipts are held to the same messages.
  for (const std::string entity : {"invoice", "receipt"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(entity + ": " + c.name);
      const bool receipt = entity == "receipt";
      json::Value created = receipt ? ok("create_receipt", chequeReceipt(json::Value()))
                                    : ok("create_invoice", purchaseInvoice("A"));
      const double id = idOf(created);
      json::Value payload = receipt ? chequeReceipt(json::Value()) : purchaseInvoice("A");
      payload.set("entity", entity);
      payload.set("id", id);
      // Desk A's change: the version moves from 1 to 2.
      json::Value byA = with(payload, "description", "desk A");
      // Kept as the record stands at version 2. After a refusal both the books and the reply are
      // compared with it as whole JSON text, so a change to any field shows, the version included.
      json::Value now = ok("update_record", byA);
      if (c.goneMeanwhile) ok("delete_record", ref(entity, id));

      json::Value fromB = c.del ? ref(entity, id) : with(payload, "description", "desk B");
      if (c.sent == Sent::Current) fromB.set("version", 2.0);
      if (c.sent == Sent::Stale) fromB.set("version", 1.0);
      Answer a = server().call(c.del ? "delete_record" : "update_record", fromB);
      // A refusal also comes with HTTP status 200; success or failure is told by the body alone.
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.success(), c.succeeds) << a.body;
      Answer after = server().call("get_record", ref(entity, id));
      if (c.succeeds) {
        if (c.del) EXPECT_FALSE(after.success());
        else EXPECT_EQ(after.data().find("description")->asString(), "desk B");
        continue;
      }
      EXPECT_EQ(a.message(), c.message);
      if (c.goneMeanwhile) {
        EXPECT_FALSE(after.success());
        // Compared as exact text, so an extra key in the refusal's data fails the test too.
        if (c.sent == Sent::NoVersion) EXPECT_EQ(json::write(a.data()), R"({"not_found":true})");
        else EXPECT_EQ(json::write(a.data()), R"({"conflict":true,"record":null})");
      } else {
        // Desk A's record, untouched, is what the refusal carries and what the books hold.
        EXPECT_EQ(json::write(after.data()), json::write(now));
        EXPECT_EQ(json::write(*a.data().find("record")), json::write(now));
        EXPECT_EQ(a.data().find("conflict")->asBool(), true);
      }
    }
  }
  // A cheque replaced by desk A does not come back through desk B's stale save.
  json::Value r = ok("create_receipt", chequeReceipt(json::Value()));
  // Holds the receipt's original cheques and no version. It serves twice: with its cheques
  // replaced as desk A's save, then as it is for desk B's stale one.
  json::Value a = with(with(chequeReceipt(json::Value()), "entity", "receipt"), "id", idOf(r));
  json::Value one = json::Value::array();
  one.push(cheque("999", 1000001, "1404/06/01"));
  ok("update_record", with(with(a, "checks", one), "version", 1.0));
  EXPECT_FALSE(server().call("update_record", with(a, "version", 1.0)).success());
  const json::Value got = ok("get_record", ref("receipt", idOf(r)));
  ASSERT_EQ(got.find("checks")->asArray().size(), 1u);
  EXPECT_EQ(got.find("checks")->asArray()[0].find("check_no")->asString(), "999");
  // The record is at version 2 by now, so the number 2 would have been accepted; only its being
  // sent as a string makes this a refusal.
  EXPECT_FALSE(server().call("update_record", with(a, "version", "2")).success());  // not a number
}

TEST_P(Ledger, AReceiptNamesASaleThatExistsAndASaleWithReceiptsStays) {
  const double sale = idOf(ok("create_sale", salePayload()));
  const char* kMissing = "فاکتور فروشی که این دریافتی به آن اشاره می‌کند («sale_id») وجود ندارد.";
  for (double bad : {-5.0, 987654321.0}) {
    Answer created = server().call("create_receipt", cashReceipt(json::Value(bad)));
    EXPECT_FALSE(created.success());
    EXPECT_EQ(created.message(), kMissing);
  }
  // Two part payments that make the invoice's total.
  const double r1 = idOf(ok("create_receipt", cashReceipt(json::Value(sale), 500000)));
  ok("create_receipt", cashReceipt(json::Value(sale), 500001));
  Answer moved = server().call("update_record", with(with(cashReceipt(json::Value(-5.0)), "entity", "receipt"), "id", r1));
  EXPECT_EQ(moved.message(), kMissing);
  // Zero rows means that neither the refused creates nor the refused move left a trace. NULL is
  // asked for by itself because in SQL a comparison with NULL is not true, and the cast keeps
  // std::to_string from writing decimals into the id.
  EXPECT_EQ(server().query("SELECT count(*) FROM receipts WHERE sale_id IS NULL OR sale_id <> " +
                           std::to_string(static_cast<long long>(sale))),
            "0");

  Answer del = server().call("delete_record", ref("sale", sale));
  EXPECT_FALSE(del.success());
  EXPECT_EQ(del.message(),
            "۲ دریافتی به این فاکتور فروش اشاره می‌کند؛ پیش از حذف فاکتور، آن دریافتی‌ها را حذف یا به فاکتور دیگری منتقل کنید.");
  EXPECT_TRUE(server().call("get_record", ref("sale", sale)).success());
  // An edit that leaves sale_id out keeps the sale it named; null lets it go.
  ok("update_record", with(with(without(cashReceipt(json::Value(), 500000), "sale_id"), "entity", "receipt"), "id", r1));
  EXPECT_EQ(server().call("get_record", ref("receipt", r1)).data().find("sale_id")->asNumber(), sale);
  // Held in a named variable because asArray refers into it; looping over a temporary reply's
  // array would outlive the reply.
  const json::Value receipts = ok("list_receipts", json::Value::object());
  for (const json::Value& rec : receipts.asArray())
    ok("update_record", with(with(cashReceipt(json::Value()), "entity", "receipt"), "id", idOf(rec)));
  EXPECT_TRUE(server().call("delete_record", ref("sale", sale)).success());
}

TEST_P(Ledger, CheckListsOrphanedReceiptsAndTotalsThatDisagreeWithTheirLines) {
  const double sale = idOf(ok("create_sale", salePayload()));
  ok("create_receipt", cashReceipt(json::Value(sale)));
  const double inv = idOf(ok("create_invoice", purchaseInvoice("ok")));
  std::string errors;
  std::vector<std::string> args = server().booksArgs();
  args.push_back("--check");
  // The sound books must pass first, so that the exit code 1 from the same command further down
  // can be put down to the planted rows.
  EXPECT_EQ(runServerCommand(args, "", &errors), 0) << errors;

  // Books written before the checks: a receipt whose sale went, an invoice edited by hand.
  const std::string saleId = std::to_string(static_cast<long long>(sale));
  plant("DELETE FROM sale_lines WHERE sale_id = " + saleId);
  plant("DELETE FROM sales WHERE id = " + saleId);
  // One less than the 1500 its lines make, so the check has to compare sums exactly.
  plant("UPDATE invoices SET total_amount = 1499 WHERE id = " + std::to_string(static_cast<long long>(inv)));
  EXPECT_EQ(runServerCommand(args, "", &errors), 1);
  EXPECT_NE(errors.find("receipt 1 names sales invoice " + saleId + ", which does not exist"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("purchase invoice " + std::to_string(static_cast<long long>(inv)) +
                        ": total 1499, but its lines add up to 1500"),
            std::string::npos)
      << errors;
  // Such books keep serving.
  EXPECT_EQ(ok("get_report", json::Value::object()).find("receipts")->asArray().size(), 1u);
}

TEST_P(Ledger, ACreateRepeatedWithItsRequestIdIsAnsweredOnceEvenAfterACrash) {
  json::Value first = with(purchaseInvoice("R1"), "request_id", "7f3a9c2e-save-1");
  json::Value created = ok("create_invoice", first);
  // The reply was lost; the desk sends the same save again, also after the server died.
  EXPECT_EQ(json::write(ok("create_invoice", first)), json::write(created));
  // Killed rather than stopped, so the answer to the next retry has to come from what was stored
  // in the books, not from the process's memory.
  server().kill();
  server().start();
  EXPECT_EQ(json::write(ok("create_invoice", first)), json::write(created));
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "1");

  // Retries racing each other still book one receipt.
  const std::string token = server().token();
  json::Value receipt = with(chequeReceipt(json::Value()), "request_id", "race");
  std::vector<std::thread> desks;
  // Sized before any thread starts and never resized; each thread writes only its own element, so
  // no lock is needed.
  std::vector<double> ids(6);
  for (size_t i = 0; i < ids.size(); ++i)
    desks.emplace_back([&, i] {
      auto cli = server().client();
      Answer a = call(*cli, "create_receipt", receipt, token);
      // A failed call gives -1. Six failures would also make a set of one id, which is why the id
      // is checked to be above 0 as well.
      ids[i] = a.success() ? idOf(a.data()) : -1;
    });
  for (auto& d : desks) d.join();
  EXPECT_EQ(std::set<double>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_GT(ids[0], 0);
  // One booking of this receipt writes two cheque rows; a second booking would make it 4.
  EXPECT_EQ(server().query("SELECT count(*) FROM receipt_checks"), "2");

  // Another identifier is another save; another user's same identifier is theirs.
  ok("create_invoice", with(purchaseInvoice("R2"), "request_id", "7f3a9c2e-save-2"));
  std::vector<std::string> addUser = server().booksArgs();
  addUser.insert(addUser.end(), {"--add-user", "other"});
  ASSERT_EQ(runServerCommand(addUser, "other pass 99\n"), 0);
  auto cli = server().client();
  Answer login = call(*cli, "login", credentials("other", "other pass 99"));
  ASSERT_TRUE(login.success()) << login.body;
  // The very payload the first user sent, request_id included, so only the user differs. The count
  // of 3 below is R1, R2 and this one.
  Answer theirs = call(*cli, "create_invoice", first, login.data().find("token")->asString());
  EXPECT_TRUE(theirs.success());
  EXPECT_NE(idOf(theirs.data()), idOf(created));
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "3");

  // Empty, 65 characters long, and not a string: each is refused outright, and the unchanged count
  // shows that nothing was booked without its identifier.
  for (const json::Value& bad : {json::Value(""), json::Value(std::string(65, 'x')), json::Value(12.0)}) {
    Answer a = server().call("create_invoice", with(purchaseInvoice("bad"), "request_id", bad));
    EXPECT_FALSE(a.success()) << a.body;
  }
  EXPECT_EQ(server().query("SELECT count(*) FROM invoices"), "3");
}

TEST_P(Ledger, AnEditKeepsWhatItsPayloadDoesNotName) {
  // Another client stored line descriptions; the page sends none.
  json::Value described = purchaseInvoice("D");
  json::Value lines = json::Value::array();
  lines.push(with(line("A", 1, 100, 100), "description", "رنگ آبی"));
  lines.push(with(line("B", 1, 100, 100), "description", "bolt"));
  lines.push(with(line("C", 1, 100, 100), "description", "third"));
  described.set("lines", lines);
  described.set("total_amount", 300.0);
  const double id = idOf(ok("create_invoice", described));

  // Starts as a copy of the stored payload, so its lines must be replaced below; otherwise the old
  // descriptions would be sent along and nothing would be tested.
  json::Value fromPage = with(with(described, "entity", "invoice"), "id", id);
  json::Value pageLines = json::Value::array();
  pageLines.push(line("A", 2, 100, 200));       // same product, new quantity: keeps its text
  pageLines.push(line("X", 1, 100, 100));       // another product at this place: none
  pageLines.push(with(line("C", 1, 100, 100), "description", "changed"));  // named: changed
  fromPage.set("lines", pageLines);
  // 200 + 100 + 100, following the new quantity of A.
  fromPage.set("total_amount", 400.0);
  const json::Value got = ok("update_record", fromPage);
  const json::Array& l = got.find("lines")->asArray();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].find("description")->asString(), "رنگ آبی");
  EXPECT_EQ(l[1].find("description")->asString(), "");
  EXPECT_EQ(l[2].find("description")->asString(), "changed");

  // A sales invoice's edit without an order number keeps it; one that names it changes it.
  const double sale = idOf(ok("create_sale", with(salePayload(), "order_no", "O-1")));
  json::Value saleEdit = with(with(salePayload(), "entity", "sale"), "id", sale);
  EXPECT_EQ(ok("update_record", saleEdit).find("order_no")->asString(), "O-1");
  // An empty string counts as naming the field, so it clears the number; only a payload without
  // the key keeps O-1.
  EXPECT_EQ(ok("update_record", with(saleEdit, "order_no", "")).find("order_no")->asString(), "");
}

// The empty first argument leaves the suite without a prefix, and the lambda names each instance
// after its backend. GoogleTest needs these names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, Ledger, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
