// Money out under random work: payments created, edited, moved to other invoices, deleted and
// restored, their cheques moved, the invoices' totals edited, many of them past what is owed on
// purpose. After every step each purchase invoice's remainder is what the test keeps itself of
// what the server acknowledged, never below 0, and the audit finds nothing. In the process,
// through the action table, on both engines, from a fixed seed (TARNEL_PROPERTY_SEED).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "api/api.h"
#include "api/auth.h"
#include "json/reader.h"
#include "json/writer.h"
#include "ledger/store.h"
#include "payloads.h"
#include "server_process.h"

using namespace tarnel;
using namespace tarnel::server;
using namespace tarnel::server::testing;

namespace {

// The firm's own cheques' moves, written here apart from the server's table.
const std::map<std::string, std::set<std::string>> kMoves = {
    {"issued", {"cleared", "bounced", "voided"}}, {"bounced", {"cleared", "voided"}}, {"cleared", {}}, {"voided", {}}};
// Drawn from by index for a cheque's next status. Each name here must also be a key of kMoves,
// whose at() throws on an unknown status.
const std::vector<std::string> kStatuses = {"issued", "cleared", "bounced", "voided"};
// An issued cheque counts as paid before it clears; once bounced or voided, its amount is owed
// again.
bool pays(const std::string& status) { return status == "issued" || status == "cleared"; }

// Built as {no, amount}, so those two must stay first. The id is 0 until the create answer gives
// the server's.
struct ChequeM {
  std::string no;
  std::int64_t amount;
  std::string status = "issued";
  double id = 0;
};
// A deleted payment stays in the books with live false, so that a later step can restore it. The
// version rises with each acknowledged change, a cheque's move included, and goes out with edits
// and deletes.
struct PaymentM {
  double invoice;
  std::int64_t cash;
  std::vector<ChequeM> cheques;
  std::int64_t version = 1;
  bool live = true;
  // What counts against the invoice now: cash 500 with an issued cheque of 1000 and a bounced one
  // of 700 pays 1500, while total() is 2200.
  std::int64_t paid() const {
    std::int64_t p = cash;
    for (const ChequeM& c : cheques) p += pays(c.status) ? c.amount : 0;
    return p;
  }
  std::int64_t total() const {
    std::int64_t t = cash;
    for (const ChequeM& c : cheques) t += c.amount;
    return t;
  }
};
// The version follows only edits of the invoice itself; payments against it leave it as it is.
struct InvoiceM {
  std::int64_t payable;
  std::int64_t version = 1;
};

// One line of quantity 1, so the line's sum, total_amount and total_qty agree for whatever total
// is asked.
json::Value purchaseOf(std::int64_t total) {
  json::Value p = purchaseInvoice("P");
  json::Value lines = json::Value::array();
  lines.push(line("A", 1, static_cast<double>(total), static_cast<double>(total)));
  p.set("lines", lines);
  p.set("total_amount", static_cast<double>(total));
  p.set("total_qty", 1.0);
  return p;
}

// Serves creates and edits alike. Cheques go out without id or status, yet after an edit the model
// keeps both, so it counts on the server holding on to them.
json::Value payload(const PaymentM& p) {
  json::Value d = json::Value::object();
  d.set("invoice_id", p.invoice);
  d.set("date", "1404/02/01");
  d.set("description", "");
  d.set("cash_amount", static_cast<double>(p.cash));
  json::Value list = json::Value::array();
  std::int64_t sum = 0;
  for (const ChequeM& c : p.cheques) {
    list.push(cheque(c.no, static_cast<double>(c.amount), "1404/05/01"));
    sum += c.amount;
  }
  d.set("checks", list);
  d.set("non_cash_amount", static_cast<double>(sum));
  d.set("total_amount", static_cast<double>(p.cash + sum));
  return d;
}

class PaymentsProperty : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_AVAILABLE(GetParam());
    if (GetParam() == Backend::Postgres) {
      db_ = std::make_unique<PgDatabase>();
      store_ = openStore("", db_->conninfo());
    } else {
      dir_ = makeTempDir();
      store_ = openStore(dir_, "");
    }
    api_ = std::make_unique<Api>(*store_);
    // The hash and the stored user are given the same salt and the same 1, so the login below can
    // match the password.
    store_->putUser("zelmavi", "salt", hashPassword("pass", "salt", 1), 1);
    const Answer in = call("login", credentials("zelmavi", "pass"));
    ASSERT_TRUE(in.success()) << in.body;
    token_ = in.data().find("token")->asString();
  }
  // Runs after a skipped SetUp too, when the pointers are null and dir_ is empty. The Api was
  // built on the store, so it goes first, and the store goes before its directory is removed.
  void TearDown() override {
    api_.reset();
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Answer call(const std::string& action, const json::Value& data) {
    json::Value env = json::Value::object();
    env.set("action", action);
    // The login in SetUp is sent while token_ is still empty; the calls after it carry the token.
    if (!token_.empty()) env.set("token", token_);
    env.set("data", data);
    const Reply r = api_->handle(json::write(env), "127.0.0.1");
    Answer a;
    a.status = r.status;
    a.body = r.body;
    a.env = json::parse(r.body).value_or(json::Value());
    return a;
  }
  // What `invoice` owes but for payment `excluding` (0: none), by the test's own books.
  std::int64_t owed(double invoice, double excluding = 0) const {
    // With 8000 payable and live payments of 3000 and 2000, 3000 is owed; leaving out the second
    // gives 5000. An invoice not in the books throws.
    std::int64_t left = invoices_.at(invoice).payable;
    for (const auto& [id, p] : payments_)
      if (p.live && p.invoice == invoice && id != excluding) left -= p.paid();
    return left;
  }

  std::string dir_;
  std::unique_ptr<PgDatabase> db_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Api> api_;
  std::string token_;
  std::map<double, InvoiceM> invoices_;
  // Nothing is erased from this map, so pointers to its payments stay good while others are added.
  std::map<double, PaymentM> payments_;
};

// Each step works out the verdict from the books before calling, requires the server to agree, and
// changes the books only on success.
TEST_P(PaymentsProperty, RemaindersStayWhatThePaymentsLeave) {
  const char* seed = std::getenv("TARNEL_PROPERTY_SEED");
  std::mt19937 random(static_cast<unsigned>(seed && *seed ? std::strtol(seed, nullptr, 10) : 40));
  // Both ends are included: pick(0, 2) gives 0, 1 or 2. hi must not be below lo.
  auto pick = [&](std::int64_t lo, std::int64_t hi) { return lo + static_cast<std::int64_t>(random() % (hi - lo + 1)); };
  // A new payment can reach 9000 (cash and two cheques of 3000 each), more than two of these
  // totals, so refusals for overpaying do come up.
  for (std::int64_t total : {8000, 15000, 4000}) {
    const Answer a = call("create_invoice", purchaseOf(total));
    ASSERT_TRUE(a.success()) << a.body;
    invoices_[a.data().find("id")->asNumber()] = {total};
  }
  std::vector<double> invoiceIds;
  for (const auto& [id, inv] : invoices_) invoiceIds.push_back(id);
  int chequeNo = 0;
  // Numbers keep counting up even when the payment is refused, so no two cheques made here share
  // one.
  auto freshCheques = [&] {
    std::vector<ChequeM> cs;
    for (int n = static_cast<int>(pick(0, 2)); n > 0; --n) cs.push_back({std::to_string(++chequeNo), pick(100, 3000)});
    return cs;
  };
  // Null when no payment is in the wanted state; the step then ends before sending anything.
  auto someLive = [&](bool live) -> PaymentM* {
    std::vector<PaymentM*> all;
    for (auto& [id, p] : payments_)
      if (p.live == live) all.push_back(&p);
    return all.empty() ? nullptr : all[random() % all.size()];
  };
  // Finds the id by address, so it needs the pointer into payments_; a copy would give 0, which
  // owed() takes as leaving nothing out.
  auto idOf = [&](const PaymentM* p) {
    for (const auto& [id, q] : payments_)
      if (&q == p) return id;
    return 0.0;
  };

  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int what = static_cast<int>(random() % 6);
    if (what == 0) {  // a new payment, often too large
      // Half the payments have no cash, and with no cheques either the total is 0, which must be
      // refused. Braces evaluate left to right, so a seed gives the same draws each time.
      PaymentM p{invoiceIds[random() % invoiceIds.size()], pick(0, 1) ? pick(0, 3000) : 0, freshCheques()};
      const bool expected = p.total() > 0 && p.total() <= owed(p.invoice);
      const Answer a = call("create_payment", payload(p));
      ASSERT_EQ(a.success(), expected) << a.body;
      if (expected) {
        const json::Array& cs = a.data().find("checks")->asArray();
        // Ids are matched by position, so the answer must list the cheques in the order they were
        // sent.
        for (size_t i = 0; i < cs.size(); ++i) p.cheques[i].id = cs[i].find("id")->asNumber();
        payments_[a.data().find("id")->asNumber()] = p;
      }
    } else if (what == 1) {  // another cash part, perhaps against another invoice
      PaymentM* p = someLive(true);
      if (!p) continue;
      // Worked on as a copy, so a refused edit leaves the books untouched.
      PaymentM after = *p;
      after.cash = pick(0, 3000);
      if (random() % 4 == 0) after.invoice = invoiceIds[random() % invoiceIds.size()];
      const double id = idOf(p);
      // The payment's own old amount must not count against it: with 8000 payable and 2000 paid by
      // others, it may grow to 6000 but not 6500. Bounced and voided cheques count in total() but
      // not in paid().
      const bool expected = after.total() > 0 && after.paid() <= owed(after.invoice, id);
      json::Value d = with(with(with(payload(after), "entity", "payment"), "id", id), "version", static_cast<double>(p->version));
      const Answer a = call("update_record", d);
      ASSERT_EQ(a.success(), expected) << a.body;
      if (expected) {
        *p = after;
        ++p->version;
      }
    } else if (what == 2) {  // a cheque moved, allowed or not
      PaymentM* p = someLive(true);
      if (!p || p->cheques.empty()) continue;
      ChequeM& c = p->cheques[random() % p->cheques.size()];
      const std::string to = kStatuses[random() % kStatuses.size()];
      // Setting the status a cheque already has is accepted too, and raises the payment's version
      // like a real move.
      const bool allowed = to == c.status || kMoves.at(c.status).count(to) > 0;
      const bool backToPaying = !pays(c.status) && pays(to);
      // Only bounced to cleared takes up the debt again. A bounced cheque of 2000 is refused if
      // other payments have since left 1500 owed; its own amount is not in paid() at that point,
      // so nothing needs leaving out.
      const bool expected = allowed && (!backToPaying || c.amount <= owed(p->invoice));
      // The cheque's own version is read from the list, as the page does.
      double version = 0;
      const Answer listed = call("list_cheques", json::Value::object());
      for (const json::Value& l : listed.data().asArray())
        if (l.find("direction")->asString() == "issued" && l.find("id")->asNumber() == c.id) version = l.find("version")->asNumber();
      json::Value d = json::Value::object();
      d.set("id", c.id);
      d.set("version", version);
      d.set("direction", "issued");
      d.set("status", to);
      const Answer a = call("update_cheque", d);
      ASSERT_EQ(a.success(), expected) << c.status << " -> " << to << ": " << a.body;
      if (expected) {
        c.status = to;
        ++p->version;
      }
    } else if (what == 3) {  // a delete, refused while a cheque has moved on
      PaymentM* p = someLive(true);
      if (!p) continue;
      // Stays true for a payment of cash alone, which can be deleted. No move leads back to
      // issued, so one moved cheque bars the delete for good.
      bool allIssued = true;
      for (const ChequeM& c : p->cheques) allIssued = allIssued && c.status == "issued";
      const Answer a = call("delete_record", with(ref("payment", idOf(p)), "version", static_cast<double>(p->version)));
      ASSERT_EQ(a.success(), allIssued) << a.body;
      if (allIssued) {
        p->live = false;
        ++p->version;
      }
    } else if (what == 4) {  // a restore, only while the invoice owes it
      PaymentM* p = someLive(false);
      if (!p) continue;
      // A deleted payment is already left out of owed(), so its whole paid amount must fit in what
      // remains.
      const bool expected = p->paid() <= owed(p->invoice);
      const Answer a = call("restore_record", ref("payment", idOf(p)));
      ASSERT_EQ(a.success(), expected) << a.body;
      if (expected) {
        p->live = true;
        ++p->version;
      }
    } else {  // the invoice's total edited, never below what it has paid
      const double id = invoiceIds[random() % invoiceIds.size()];
      InvoiceM& inv = invoices_.at(id);
      const std::int64_t total = pick(1000, 16000);
      // Payable less owed is what has been paid: at 8000 with 3000 owed, a new total of 5000
      // passes and 4999 is refused.
      const bool expected = total >= inv.payable - owed(id);
      json::Value d = with(with(with(purchaseOf(total), "entity", "invoice"), "id", id), "version", static_cast<double>(inv.version));
      const Answer a = call("update_record", d);
      ASSERT_EQ(a.success(), expected) << a.body;
      if (expected) {
        inv.payable = total;
        ++inv.version;
      }
    }
    // Reached after refused calls as well, so a refusal that still changed a remainder shows up
    // here.
    const Answer balances = call("list_purchase_balances", json::Value::object());
    for (const json::Value& b : balances.data().asArray()) {
      const double id = b.find("invoice_id")->asNumber();
      ASSERT_EQ(b.find("remainder")->asNumber(), owed(id)) << "invoice " << id;
      ASSERT_GE(b.find("remainder")->asNumber(), 0);
    }
    // Asked of the store directly, not through an action. The message reads front() only when the
    // assertion fails, so an empty result is never indexed.
    const std::vector<std::string> found = store_->checkLedger();
    ASSERT_TRUE(found.empty()) << found.front();
  }
}

INSTANTIATE_TEST_SUITE_P(, PaymentsProperty, ::testing::ValuesIn(allBackends()),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace
