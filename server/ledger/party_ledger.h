// The parties' operations over an engine's dialect, as operations.h writes the records': the
// generic actions on `party`, the statement and the balances. `Ledger` is LedgerOn<Books>,
// whose sessions and helpers these share; it derives from this class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"
#include "ledger/columns.h"
#include "ledger/consistency.h"
#include "ledger/history.h"
#include "ledger/parties.h"
#include "ledger/record_text.h"
#include "ledger/rows.h"
#include "ledger/rules.h"
#include "ledger/statements.h"
#include "ledger/store.h"

namespace tarnel::server {

template <class Ledger, class Books>
class PartyLedger : public Store {
 public:
  std::string createParty(const PartyIn& in, const RequestKey* key, const std::string& user) override {
    auto s = books().write();
    if (std::optional<std::string> prior = Ledger::claimRequest(s, key, "parties")) return *prior;
    const std::string now = nowText();
    static const auto names = columns::written(columns::kParty, {"id", "version"});
    auto insert = s.prepareInsert(columns::insertSql("parties", names));
    auto put = Ledger::bound(insert, columns::kParty, names);
    rows::party(put, 0, in, {now, now, 1, user, user});
    insert.run();
    const std::int64_t id = insert.insertedId();
    std::string rec = loadParty(s, id);
    Ledger::addHistory(s, Entity::Party, id, 1, history::kCreate, user, now, nullptr, &rec);
    Ledger::keepReply(s, key, rec, id);
    s.commit();
    return rec;
  }

  std::string updateParty(std::int64_t id, const PartyIn& in, ExpectedVersion expected,
                          const std::string& user) override {
    auto s = books().write();
    auto locked = Ledger::lockRecord(s, "parties", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadParty(s, id); });
    const std::string before = loadParty(s, id);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kParty, columns::kNotUpdated);
    auto update = s.prepare(columns::updateSql("parties", names));
    auto put = Ledger::bound(update, columns::kParty, names);
    rows::party(put, id, in, {{}, now, 0, {}, user});
    update.add(id).run();
    std::string rec = loadParty(s, id);
    Ledger::addHistory(s, Entity::Party, id, *version + 1, history::kUpdate, user, now, &before, &rec);
    s.commit();
    return rec;
  }

  std::string getParty(std::int64_t id) override {
    auto s = books().read();
    std::string rec = loadParty(s, id);
    s.commit();
    return rec;
  }

  // By id, the same bytes on every engine: the page sorts by name in its own collation.
  std::string listParties() override {
    auto s = books().read();
    auto r = s.prepare(records::sql("SELECT", parties::partyColumns(), "FROM parties ORDER BY id"));
    std::string out = "[";
    records::writeAll(out, r, [](std::string& o, const auto& row) { parties::writeParty(o, row); });
    out += ']';
    s.commit();
    return out;
  }

  void removeParty(std::int64_t id, ExpectedVersion expected, const std::string& user) override {
    auto s = books().write();
    // Locked first: an invoice naming the party holds it (requireParty) until it is in.
    auto locked = Ledger::lockRecord(s, "parties", "");
    locked.add(id);
    const std::optional<std::int64_t> version = Ledger::versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadParty(s, id); });
    auto n = s.prepare("SELECT (SELECT count(*) FROM sales WHERE party_id = $1) + (SELECT count(*) FROM invoices"
                       " WHERE party_id = $1) + (SELECT count(*) FROM purchases WHERE party_id = $1)");
    n.add(id).step();
    if (n.integer(0) > 0) parties::refuseNamed(n.integer(0));
    const std::string before = loadParty(s, id);
    auto del = s.prepare("DELETE FROM parties WHERE id = $1");
    del.add(id).run();
    if (del.affected() == 0) throw NotFound();
    Ledger::addHistory(s, Entity::Party, id, *version + 1, history::kDelete, user, nowText(), &before, nullptr);
    s.commit();
  }

  std::string statement(const StatementIn& in) override {
    auto s = books().read();  // every document of the party as of one moment
    const std::string party = loadParty(s, in.party_id);
    auto sales = s.prepare(parties::kSalesOf);
    auto purchases = s.prepare(parties::kPurchasesOf);
    auto receipts = s.prepare(parties::kReceiptsOf);
    auto cheques = s.prepare(parties::kChequesOf);
    auto payments = s.prepare(parties::kPaymentsOf);
    auto issuedCheques = s.prepare(parties::kIssuedChequesOf);
    payments.add(in.party_id);
    issuedCheques.add(in.party_id);
    sales.add(in.party_id);
    purchases.add(in.party_id);
    receipts.add(in.party_id);
    cheques.add(in.party_id);
    std::string out = parties::statementText(party, in, sales, purchases, receipts, cheques, payments, issuedCheques);
    s.commit();
    return out;
  }

  std::string listPartyBalances(const std::string& asOf) override {
    auto s = books().read();
    auto partyRows = s.prepare(parties::kBalanceParties);
    auto sales = s.prepare(parties::kBalancePartySales);
    auto cash = s.prepare(cheques::kBalanceCashQuery);
    auto cheques = s.prepare(cheques::kBalanceChequesQuery);
    auto purchases = s.prepare(parties::kBalancePartyPurchases);
    auto purchaseCash = s.prepare(payments::kBalanceCashQuery);
    auto purchaseCheques = s.prepare(payments::kBalanceChequesQuery);
    const std::string today = asOf.empty() ? history::jalaliDate(nowText()) : asOf;
    std::string out = parties::balancesText(today, partyRows, sales, cash, cheques, purchases, purchaseCash,
                                            purchaseCheques);
    s.commit();
    return out;
  }

 protected:
  using Session = typename Books::Session;

  // The party an invoice names is held against a delete until the invoice is in, and the
  // party's sums of that kind stay exact with what the invoice owes (`id` 0 for a new one).
  static void requireParty(Session& s, InvoiceKind kind, const InvoiceIn& in, std::int64_t id) {
    if (!in.party_id) return;
    auto r = s.prepare(records::sql("SELECT 1 FROM parties WHERE id = $1", Books::kForKeyShare));
    r.add(*in.party_id);
    if (!r.step()) parties::refuseMissingParty();
    // Summed as doubles, as consistency.h sums a kind's totals: no engine's integer sum
    // overflows on books written before the bounds.
    auto sum = s.prepare(records::sql("SELECT coalesce(sum(CAST(payable AS DOUBLE PRECISION)), 0) FROM ",
                                      records::tables(kind).records, " WHERE party_id = $1 AND id <> $2"));
    sum.add(*in.party_id).add(id).step();
    if (consistency::passesLimit(sum.real(0), in.payable)) parties::refuseTooLarge();
  }

  // A deleted invoice comes back only while the party it named is there.
  static void requireKeptParty(Session& s, const json::Value& kept) {
    const json::Value* p = kept.find("party_id");
    if (!p || p->isNull()) return;
    auto r = s.prepare(records::sql("SELECT 1 FROM parties WHERE id = $1", Books::kForKeyShare));
    r.add(history::keptInteger(kept, "party_id"));
    if (!r.step()) parties::refuseInvoiceOfMissingParty();
  }

  static std::string restoreParty(Session& s, std::int64_t version, const std::string& keptText,
                                  const std::string& user) {
    const json::Value kept = history::readKept(keptText);
    const std::int64_t id = history::keptInteger(kept, "id");
    const std::string now = nowText();
    Ledger::insertKept(s, "parties", columns::kParty, kept, now, version, user);
    std::string rec = loadParty(s, id);
    Ledger::addHistory(s, Entity::Party, id, version, history::kRestore, user, now, nullptr, &rec);
    return rec;
  }

  static std::string loadParty(Session& s, std::int64_t id) {
    auto r = s.prepare(records::sql("SELECT", parties::partyColumns(), "FROM parties WHERE id = $1"));
    r.add(id);
    if (!r.step()) throw NotFound();
    std::string out;
    parties::writeParty(out, r);
    return out;
  }

 private:
  Books& books() { return static_cast<Ledger&>(*this).books_; }
};

}  // namespace tarnel::server
