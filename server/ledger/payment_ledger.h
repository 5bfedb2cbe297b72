// Payments and the firm's own cheques over an engine's dialect, as operations.h writes the
// receipts: the generic actions on `payment`, a cheque's move, and what each purchase invoice
// still owes. `Ledger` is LedgerOn<Books>, whose sessions and helpers these share; it derives
// from this class. Every write that changes what a purchase invoice has paid locks the invoice's
// row first, so two desks paying one invoice take turns and neither pays past what it owes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "ledger/columns.h"
#include "ledger/consistency.h"
#include "ledger/history.h"
#include "ledger/issued_cheques.h"
#include "ledger/party_ledger.h"
#include "ledger/payments.h"
#include "ledger/periods.h"
#include "ledger/record_text.h"
#include "ledger/rules.h"
#include "ledger/statements.h"
#include "ledger/store.h"

namespace tarnel::server {

template <class Ledger, class Books>
class PaymentLedger : public PartyLedger<Ledger, Books> {
 public:
  std::string createPayment(const PaymentIn& in, const RequestKey* key, const std::string& user) override {
    for (size_t i = 0; i < in.checks.size(); ++i) requireFields(in.checks[i], i);
    payments::checkSums(in, in.checks);
    payments::refuseRepeatedSayad(in.checks);
    auto s = books().write();
    if (std::optional<std::string> prior = Ledger::claimRequest(s, key, "payments")) return *prior;
    periods::refuseClosed<Books>(s, in.date);
    const std::int64_t owed = lockAndOwed(s, *in.invoice_id, 0);
    if (in.total_amount > owed) payments::refuseOverOwed(owed);
    refuseTakenSayads(s, in.checks, 0);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kPayment, {"id"});
    auto insert = s.prepareInsert(columns::insertSql("payments", names));
    auto put = Ledger::bound(insert, columns::kPayment, names);
    payments::payment(put, 0, in, {now, now, 1, user, user});
    insert.run();
    const std::int64_t id = insert.insertedId();
    refusingSayadClash(in.checks, [&] { insertCheques(s, id, in.checks); });
    refuseSumsPastLimit(s);
    std::string rec = loadPayment(s, id);
    Ledger::addHistory(s, Entity::Payment, id, 1, history::kCreate, user, now, nullptr, &rec);
    Ledger::keepReply(s, key, rec, id);
    s.commit();
    return rec;
  }

  std::string updatePayment(std::int64_t id, const PaymentIn& in, ExpectedVersion expected,
                            const std::string& user) override {
    auto s = books().write();
    auto locked = Ledger::lockRecord(s, "payments", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadPayment(s, id); });
    periods::refuseClosed<Books>(s, in.date, "payments", id);
    const issued::Plan plan = issued::plan(storedCheques(s, id), in.checks);
    std::vector<IssuedChequeIn> whole = plan.added;
    std::int64_t paid = in.cash_amount;
    for (const issued::Plan::Matched& k : plan.matched) {
      whole.push_back(k.now);
      if (issued::countsPaid(k.status)) paid += k.now.amount;
    }
    for (const IssuedChequeIn& c : plan.added) paid += c.amount;
    payments::checkSums(in, whole);
    payments::refuseRepeatedSayad(whole);
    const std::int64_t owed = lockAndOwed(s, *in.invoice_id, id);
    if (paid > owed) payments::refuseOverOwed(owed);
    refuseTakenSayads(s, whole, id);
    const std::string before = loadPayment(s, id);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kPayment, columns::kNotUpdated);
    auto update = s.prepare(columns::updateSql("payments", names));
    auto put = Ledger::bound(update, columns::kPayment, names);
    payments::payment(put, id, in, {{}, now, 0, {}, user});
    update.add(id).run();
    refusingSayadClash(whole, [&] { applyPlan(s, id, plan); });
    refuseSumsPastLimit(s);
    std::string rec = loadPayment(s, id);
    Ledger::addHistory(s, Entity::Payment, id, *version + 1, history::kUpdate, user, now, &before, &rec);
    s.commit();
    return rec;
  }

  std::string getPayment(std::int64_t id) override {
    auto s = books().read();
    std::string rec = loadPayment(s, id);
    s.commit();
    return rec;
  }

  std::string listPayments() override {
    auto s = books().read();
    std::unordered_map<std::int64_t, payments::InvoiceNow> invoices;
    {
      auto named = s.prepare("SELECT id, invoice_no, payable FROM invoices WHERE id IN (SELECT invoice_id FROM payments)"
                             " ORDER BY id DESC");
      auto cash = s.prepare(payments::kBalanceCashQuery);
      auto cheques = s.prepare(payments::kBalanceChequesQuery);
      payments::BalanceMerge merge(cash, cheques);
      while (named.step())
        invoices[named.integer(0)] = {named.text(1), merge.of(named.integer(0)).remainder(named.integer(2))};
    }
    auto recs = s.prepare(records::sql("SELECT", payments::paymentColumns(), "FROM payments ORDER BY id DESC"));
    auto cheques = s.prepare(records::sql("SELECT", payments::chequeColumns(), "FROM payment_checks"));
    std::string out;
    static const payments::InvoiceNow kNone;
    records::writeNewestFirst(
        out, recs, cheques, payments::kChequeOwnerAt, payments::kChequeIdAt,
        [&](std::string& o, const Statement& rec, auto&& cs) {
          auto found = invoices.find(rec.integer(kInvoiceAt));
          payments::writePayment(o, rec, found == invoices.end() ? kNone : found->second, cs);
        },
        [](std::string& o, const Statement& c) { payments::writeCheque(o, c); });
    s.commit();
    return out;
  }

  void removePayment(std::int64_t id, ExpectedVersion expected, const std::string& user) override {
    auto s = books().write();
    auto locked = Ledger::lockRecord(s, "payments", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadPayment(s, id); });
    periods::refuseClosed<Books>(s, std::nullopt, "payments", id);
    issued::refuseDeleteUnlessIssued(storedCheques(s, id));
    const std::string before = loadPayment(s, id);
    s.prepare("DELETE FROM payment_checks WHERE payment_id = $1").add(id).run();
    auto del = s.prepare("DELETE FROM payments WHERE id = $1");
    del.add(id).run();
    if (del.affected() == 0) throw NotFound();
    Ledger::addHistory(s, Entity::Payment, id, *version + 1, history::kDelete, user, nowText(), &before, nullptr);
    s.commit();
  }

  std::string listPurchaseBalances() override {
    auto s = books().read();
    auto invoices = s.prepare(payments::kBalanceInvoicesQuery);
    auto cash = s.prepare(payments::kBalanceCashQuery);
    auto cheques = s.prepare(payments::kBalanceChequesQuery);
    std::string out = payments::balancesText(invoices, cash, cheques);
    s.commit();
    return out;
  }

 protected:
  using Session = typename Books::Session;
  using Statement = decltype(std::declval<Session&>().prepare(""));
  static constexpr int kInvoiceAt = columns::at(columns::kPayment, "invoice_id");

  // A move of one of the firm's own cheques (update_cheque with direction "issued"): a change of
  // its payment, whose version goes one on, as a received cheque's is of its receipt.
  std::string updateIssuedCheque(const ChequeChangeIn& in, const std::string& user) {
    auto s = books().write();
    std::int64_t payment = 0;
    {
      auto owner = s.prepare("SELECT payment_id FROM payment_checks WHERE id = $1");
      owner.add(in.id);
      if (!owner.step()) throw Conflict(std::nullopt);
      payment = owner.integer(0);
    }
    auto locked = Ledger::lockRecord(s, "payments", ", date, invoice_id");
    locked.add(payment);
    const std::optional<std::int64_t> paymentVersion = Ledger::versionIn(locked);
    auto row = s.prepare("SELECT version, status, status_date, note, bank, amount FROM payment_checks WHERE id = $1");
    row.add(in.id);
    if (!paymentVersion || !row.step()) throw Conflict(std::nullopt);
    issued::State state{row.text(1), row.text(2), row.text(3), row.integer(0)};
    std::string bank = row.text(4);
    const std::int64_t amount = row.integer(5);
    if (state.version != in.version) throw Conflict(loadListedCheque(s, in.id));
    const bool wasPaid = issued::countsPaid(state.status);
    const std::string now = nowText();
    issued::applyChange(state, bank, in, history::jalaliDate(now), locked.text(1));
    periods::refuseClosed<Books>(s, state.status_date);
    // A bounced cheque that clears after all pays its amount again: never past what is owed.
    if (!wasPaid && issued::countsPaid(state.status)) {
      const std::int64_t owed = lockAndOwed(s, locked.integer(2), 0);
      if (amount > owed) payments::refuseOverOwed(owed);
    }
    const std::string before = loadPayment(s, payment);
    s.prepare("UPDATE payment_checks SET status = $1, status_date = $2, note = $3, bank = $4, version = $5 WHERE id = $6")
        .add(state.status).add(state.status_date).add(state.note).add(bank).add(state.version).add(in.id)
        .run();
    s.prepare("UPDATE payments SET version = version + 1, updated_at = $1, updated_by = $2 WHERE id = $3")
        .add(now).add(user).add(payment)
        .run();
    const std::string after = loadPayment(s, payment);
    Ledger::addHistory(s, Entity::Payment, payment, *paymentVersion + 1, history::kUpdateCheque, user, now, &before,
                       &after);
    std::string rec = loadListedCheque(s, in.id);
    s.commit();
    return rec;
  }

  // A purchase invoice a live payment names stays (removeInvoice holds its row locked).
  static void refuseInvoiceWithPayments(Session& s, std::int64_t invoice) {
    auto n = s.prepare("SELECT count(*) FROM payments WHERE invoice_id = $1");
    n.add(invoice).step();
    if (n.integer(0) > 0) payments::refuseInvoiceWithPayments(n.integer(0));
  }

  // An edit of a purchase invoice never leaves it owing less than its payments have paid.
  static void refusePayableBelowPaid(Session& s, std::int64_t invoice, std::int64_t payable) {
    const cheques::Balance b = paidOn(s, invoice, 0);
    const std::int64_t paid = b.cash + b.cleared + b.pending;
    if (payable < paid) payments::refusePayableBelowPaid(paid);
  }

  static std::string restorePayment(Session& s, std::int64_t version, const std::string& keptText,
                                    const std::string& user) {
    const json::Value kept = history::readKept(keptText);
    const std::int64_t id = history::keptInteger(kept, "id");
    PaymentIn in;
    rows::Assign<PaymentIn, decltype(payments::kPaymentIn)> into{in, payments::kPaymentIn};
    history::keptRow(kept, columns::kPayment, into, [](std::string_view, auto&) { return false; });
    const std::int64_t invoice = history::keptInteger(kept, "invoice_id");
    const json::Array& checks = history::keptList(kept, "checks");
    std::int64_t paid = in.cash_amount;
    for (const json::Value& c : checks) {
      IssuedChequeIn cheque;
      rows::Assign<IssuedChequeIn, decltype(payments::kIssuedChequeIn)> intoCheque{cheque, payments::kIssuedChequeIn};
      history::keptRow(c, columns::kIssuedCheque, intoCheque, [](std::string_view, auto&) { return false; });
      if (issued::countsPaid(history::keptText(c, "status"))) paid += cheque.amount;
      in.checks.push_back(std::move(cheque));
    }
    {
      auto r = s.prepare("SELECT 1 FROM invoices WHERE id = $1");
      r.add(invoice);
      if (!r.step()) payments::refusePaymentOfMissingInvoice();
    }
    payments::checkSums(in, in.checks);
    payments::refuseRepeatedSayad(in.checks);
    const std::int64_t owed = lockAndOwed(s, invoice, id);
    if (paid > owed) payments::refuseOverOwed(owed);
    refuseTakenSayads(s, in.checks, id);
    const std::string now = nowText();
    Ledger::insertKept(s, "payments", columns::kPayment, kept, now, version, user);
    static const auto names = columns::written(columns::kIssuedCheque);
    refusingSayadClash(in.checks, [&] {
      s.insertRows("payment_checks", names, checks.size(), [&](std::size_t i, auto&& add) {
        auto put = columns::Binder(columns::kIssuedCheque, names, add);
        history::keptRow(checks[i], columns::kIssuedCheque, put, [&](std::string_view col, auto& p) {
          return col == "payment_id" && (p(col, id), true);
        });
      });
    });
    refuseSumsPastLimit(s);
    std::string rec = loadPayment(s, id);
    Ledger::addHistory(s, Entity::Payment, id, version, history::kRestore, user, now, nullptr, &rec);
    return rec;
  }

 private:
  Books& books() { return static_cast<Ledger&>(*this).books_; }

  static void requireFields(const IssuedChequeIn& c, size_t index) {
    const std::string at = "checks[" + std::to_string(index + 1) + "].";
    if (!c.amount_given) throw Invalid("فیلد «" + at + "amount» الزامی است.");
    if (!c.check_date_given) throw Invalid("فیلد «" + at + "check_date» الزامی است.");
  }

  // What the purchase invoice's payments but `excluding` have paid, by their cheques' statuses.
  static cheques::Balance paidOn(Session& s, std::int64_t invoice, std::int64_t excluding) {
    cheques::Balance b;
    {
      auto cash = s.prepare(payments::kInvoiceCashQuery);
      cash.add(invoice).add(excluding).step();
      b.cash = cheques::wholeSum(cash.real(0));
    }
    auto cs = s.prepare(payments::kInvoiceChequesQuery);
    cs.add(invoice).add(excluding);
    while (cs.step()) payments::addCheque(b, cs.textView(0), cheques::wholeSum(cs.real(1)));
    return b;
  }

  // Locks the purchase invoice for this write and gives what it owes but for payment `excluding`.
  static std::int64_t lockAndOwed(Session& s, std::int64_t invoice, std::int64_t excluding) {
    std::int64_t payable = 0;
    {
      auto r = s.prepare(records::sql("SELECT payable FROM invoices WHERE id = $1", Books::kForUpdate));
      r.add(invoice);
      if (!r.step()) payments::refuseMissingInvoice();
      payable = r.integer(0);
    }
    return paidOn(s, invoice, excluding).remainder(payable);
  }

  // No Sayad id of `checks` stands on a cheque of another payment.
  static void refuseTakenSayads(Session& s, const std::vector<IssuedChequeIn>& checks, std::int64_t payment) {
    for (const IssuedChequeIn& c : checks) {
      if (c.sayad_id.empty()) continue;
      auto r = s.prepare("SELECT 1 FROM payment_checks WHERE sayad_id = $1 AND payment_id <> $2");
      r.add(c.sayad_id).add(payment);
      if (r.step()) issued::refuseTakenSayad(c.sayad_id);
    }
  }

  // Two desks saving one Sayad id at once both pass refuseTakenSayads on PostgreSQL, and the
  // second then meets the unique index (its message names the index and the id): refused as the
  // check refuses, not an internal error. The transaction rolls back either way.
  template <class Write>
  static void refusingSayadClash(const std::vector<IssuedChequeIn>& checks, Write&& write) {
    try {
      write();
    } catch (const DbError& e) {
      const std::string_view what = e.what();
      if (what.find("payment_checks_sayad") == std::string_view::npos && what.find("sayad_id") == std::string_view::npos)
        throw;
      const IssuedChequeIn* named = nullptr;
      for (const IssuedChequeIn& c : checks)
        if (!c.sayad_id.empty() && (!named || what.find(c.sayad_id) != std::string_view::npos)) named = &c;
      if (!named) throw;
      issued::refuseTakenSayad(named->sayad_id);
    }
  }

  // The payments' totals stay readable (consistency.h's rule for every kind).
  static void refuseSumsPastLimit(Session& s) {
    {
      auto bound = s.prepare(consistency::boundQuery("payments"));
      bound.step();
      const long double n = static_cast<long double>(bound.integer(0)) - bound.integer(1) + 1;
      if (n * static_cast<long double>(bound.integer(2)) <= static_cast<long double>(consistency::kMaxSum)) return;
    }
    auto all = s.prepare("SELECT coalesce(sum(CAST(total_amount AS DOUBLE PRECISION)), 0) FROM payments");
    all.step();
    if (all.real(0) > static_cast<double>(consistency::kMaxSum)) consistency::refuseSumPast("مبلغ‌های همهٔ پرداختی‌ها");
  }

  static void insertCheques(Session& s, std::int64_t owner, const std::vector<IssuedChequeIn>& checks) {
    static const auto names = columns::written(columns::kIssuedCheque, {"id"});
    const issued::State fresh;
    s.insertRows("payment_checks", names, checks.size(), [&](std::size_t i, auto&& add) {
      auto put = columns::Binder(columns::kIssuedCheque, names, add);
      payments::cheque(put, std::nullopt, owner, checks[i], fresh);
    });
  }

  static std::vector<issued::Stored> storedCheques(Session& s, std::int64_t payment) {
    auto r = s.prepare("SELECT id, check_no, amount, check_date, bank, sayad_id, status FROM payment_checks"
                       " WHERE payment_id = $1 ORDER BY id");
    r.add(payment);
    std::vector<issued::Stored> out;
    while (r.step()) {
      issued::Stored c;
      c.id = r.integer(0);
      c.now = {r.text(1), r.integer(2), r.text(3), r.text(4), r.text(5)};
      c.status = r.text(6);
      out.push_back(std::move(c));
    }
    return out;
  }

  static void applyPlan(Session& s, std::int64_t payment, const issued::Plan& plan) {
    auto del = s.prepare("DELETE FROM payment_checks WHERE id = $1");
    for (std::int64_t id : plan.removed) {
      del.add(id).run();
      del.reset();
    }
    // Sayad ids move between kept cheques without meeting themselves in the unique index.
    auto clear = s.prepare("UPDATE payment_checks SET sayad_id = '' WHERE id = $1");
    for (const issued::Plan::Matched& k : plan.matched) {
      if (!k.changed) continue;
      clear.add(k.id).run();
      clear.reset();
    }
    auto keep = s.prepare("UPDATE payment_checks SET check_no = $1, amount = $2, check_date = $3, bank = $4,"
                          " sayad_id = $5, version = version + $6 WHERE id = $7");
    for (const issued::Plan::Matched& k : plan.matched) {
      keep.add(k.now.check_no).add(k.now.amount).add(k.now.check_date).add(k.now.bank).add(k.now.sayad_id);
      keep.add(std::int64_t{k.changed}).add(k.id).run();
      keep.reset();
    }
    insertCheques(s, payment, plan.added);
  }

  static payments::InvoiceNow invoiceNow(Session& s, std::int64_t invoice) {
    payments::InvoiceNow now;
    std::int64_t payable = 0;
    {
      auto r = s.prepare("SELECT invoice_no, payable FROM invoices WHERE id = $1");
      r.add(invoice);
      if (!r.step()) return now;
      now.invoice_no = r.text(0);
      payable = r.integer(1);
    }
    now.remainder = paidOn(s, invoice, 0).remainder(payable);
    return now;
  }

  static std::string loadPayment(Session& s, std::int64_t id) {
    auto r = s.prepare(records::sql("SELECT", payments::paymentColumns(), "FROM payments WHERE id = $1"));
    r.add(id);
    if (!r.step()) throw NotFound();
    const payments::InvoiceNow inv = invoiceNow(s, r.integer(kInvoiceAt));
    auto cs = s.prepare(
        records::sql("SELECT", payments::chequeColumns(), "FROM payment_checks WHERE payment_id = $1 ORDER BY id"));
    cs.add(id);
    std::string out;
    payments::writePayment(out, r, inv, [&](std::string& o) {
      records::writeAll(o, cs, [](std::string& oo, const Statement& c) { payments::writeCheque(oo, c); });
    });
    return out;
  }

  static std::string loadListedCheque(Session& s, std::int64_t id) {
    auto c = s.prepare(records::sql("SELECT", payments::chequeColumns(), "FROM payment_checks WHERE id = $1"));
    auto o = s.prepare(records::sql(payments::kChequeOwnerQuery, payments::kOwnerOfCheque));
    c.add(id);
    o.add(id);
    if (!c.step() || !o.step()) return "null";
    std::string out;
    payments::writeListedCheque(out, payments::chequeOwner(o), c);
    return out;
  }
};

}  // namespace tarnel::server
