// The ledger's operations, written once over the seam of store/books.h: `Books` is an engine's
// dialect, which this code never names. Each operation takes a session of its own (a write
// transaction, a snapshot, or single statements) and asks the dialect only for statements,
// new ids, row locks and rows at once; everything the books mean is here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/audit.h"
#include "ledger/cheques.h"
#include "ledger/columns.h"
#include "ledger/consistency.h"
#include "ledger/history.h"
#include "ledger/login_counter.h"
#include "ledger/money_in.h"
#include "ledger/products_on.h"
#include "ledger/periods.h"
#include "ledger/party_ledger.h"
#include "ledger/payment_ledger.h"
#include "ledger/record_text.h"
#include "ledger/rows.h"
#include "ledger/rules.h"
#include "ledger/statements.h"
#include "ledger/balance_windows.h"
#include "ledger/report_windows.h"
#include "ledger/windows.h"
#include "ledger/store.h"
#include "ledger/vat.h"
#include "store/books.h"
#include "store/kinds.h"

namespace tarnel::server {

template <class Books>
class LedgerOn final : public PaymentLedger<LedgerOn<Books>, Books> {
 public:
  template <class... Args>
  explicit LedgerOn(Args&&... args) : books_(std::forward<Args>(args)...) {}

  std::string createInvoice(InvoiceKind kind, const InvoiceIn& given, const RequestKey* key,
                            const std::string& user) override {
    InvoiceIn in = given;
    vat::settle(in);
    consistency::checkInvoice(in);
    consistency::checkInvoiceVat(in);
    auto s = books_.write();
    if (std::optional<std::string> prior = claimRequest(s, key, records::tables(kind).records)) return *prior;
    periods::refuseClosed<Books>(s, in.date);
    this->requireParty(s, kind, in, 0);
    Products::requireNamed(s, in);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kInvoice, {"id", "version"});
    auto insert = s.prepareInsert(columns::insertSql(records::tables(kind).records, names));
    auto put = bound(insert, columns::kInvoice, names);
    rows::invoice(put, 0, in, {now, now, 1, user, user});
    insert.run();
    const std::int64_t id = insert.insertedId();
    insertLines(s, kind, id, in);
    consistency::refuseSumsPastLimit(s, records::tables(kind).records);
    std::string rec = loadInvoice(s, kind, id);
    const std::string kept = keptInvoice(s, kind, id, rec);
    addHistory(s, entityOf(kind), id, 1, history::kCreate, user, now, nullptr, &kept);
    keepReply(s, key, rec, id);
    s.commit();
    return rec;
  }

  std::string updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& given, ExpectedVersion expected,
                            const std::string& user) override {
    consistency::checkInvoice(given);
    auto s = books_.write();
    const records::Tables& t = records::tables(kind);
    // The record's row is locked first, as a delete locks it: two edits of one record, or an
    // edit and a delete, wait for each other rather than mix their lines, and the second sees
    // the version the first wrote.
    auto locked = lockRecord(s, t.records, ", order_no, party_id, settlement");
    locked.add(id);
    const std::optional<std::int64_t> version = versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadInvoice(s, kind, id); });
    periods::refuseClosed<Books>(s, given.date, t.records, id);
    const std::string before = loadInvoice(s, kind, id, records::Form::EveryColumn);
    std::vector<rules::StoredLine> stored;
    {
      auto ls = s.prepare(records::sql("SELECT product_name, description, product_id, discount, vat_rate FROM ",
                                       t.lines, " WHERE ", t.owner, " = $1 ORDER BY id"));
      ls.add(id);
      while (ls.step())
        stored.push_back({ls.text(0), ls.text(1), ls.isNull(2) ? std::nullopt : std::optional(ls.integer(2)),
                          ls.integer(3), ls.integer(4)});
    }
    InvoiceIn in = given;
    rules::keepUnnamed(in, locked.text(1), stored);
    if (!in.party_id_given) in.party_id = locked.isNull(2) ? std::nullopt : std::optional(locked.integer(2));
    if (!in.settlement_given) in.settlement = locked.text(3);
    vat::settle(in);
    consistency::checkInvoiceVat(in);
    if (kind == InvoiceKind::Invoice) this->refusePayableBelowPaid(s, id, in.payable);
    if (kind == InvoiceKind::Sale) money_in::refusePayableBelowReceived(s, id, in.payable);
    this->requireParty(s, kind, in, id);
    Products::requireNamed(s, in);

    const std::string now = nowText();
    static const auto names = columns::written(columns::kInvoice, columns::kNotUpdated);
    auto update = s.prepare(columns::updateSql(t.records, names));
    auto put = bound(update, columns::kInvoice, names);
    rows::invoice(put, id, in, {{}, now, 0, {}, user});
    update.add(id).run();
    s.prepare(records::sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = $1")).add(id).run();
    insertLines(s, kind, id, in);
    consistency::refuseSumsPastLimit(s, t.records);
    std::string rec = loadInvoice(s, kind, id);
    const std::string kept = keptInvoice(s, kind, id, rec);
    addHistory(s, entityOf(kind), id, *version + 1, history::kUpdate, user, now, &before, &kept);
    s.commit();
    return rec;
  }

  // A receipt names an existing sales invoice or none (Invalid otherwise).
  std::string createReceipt(const ReceiptIn& in, const RequestKey* key, const std::string& user) override {
    for (size_t i = 0; i < in.checks.size(); ++i) consistency::requireChequeFields(in.checks[i], i);
    consistency::checkReceipt(in, in.checks);
    money_in::checkSayadIds(in.checks);
    auto s = books_.write();
    if (std::optional<std::string> prior = claimRequest(s, key, "receipts")) return *prior;
    periods::refuseClosed<Books>(s, in.date);
    requireSale(s, in.sale_id);
    money_in::refuseOverOwed(s, in.sale_id, 0, in.total_amount);
    money_in::refuseTakenSayads(s, in.checks, 0);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kReceipt, {"id", "version"});
    auto insert = s.prepareInsert(columns::insertSql("receipts", names));
    auto put = bound(insert, columns::kReceipt, names);
    rows::receipt(put, 0, in, calculateShares(in.total_amount), {now, now, 1, user, user});
    insert.run();
    const std::int64_t id = insert.insertedId();
    insertCheques(s, id, in.checks);
    consistency::refuseSumsPastLimit(s, "receipts", in.sale_id);
    std::string rec = loadReceipt(s, id);
    const std::string kept = loadReceipt(s, id, records::Form::EveryColumn);
    addHistory(s, Entity::Receipt, id, 1, history::kCreate, user, now, nullptr, &kept);
    keepReply(s, key, rec, id);
    s.commit();
    return rec;
  }

  std::string updateReceipt(std::int64_t id, const ReceiptIn& given, ExpectedVersion expected,
                            const std::string& user) override {
    auto s = books_.write();
    auto locked = lockRecord(s, "receipts", ", sale_id, invoice_no");
    locked.add(id);
    const std::optional<std::int64_t> version = versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadReceipt(s, id); });
    periods::refuseClosed<Books>(s, given.date, "receipts", id);
    ReceiptIn in = given;
    rules::keepUnnamed(in, locked.isNull(1) ? std::nullopt : std::optional<std::int64_t>(locked.integer(1)),
                       locked.text(2));
    requireSale(s, in.sale_id);
    const cheques::Plan plan = cheques::plan(storedCheques(s, id), in.checks);
    consistency::checkReceipt(in, plan.whole);
    money_in::checkSayadIds(plan.whole);
    money_in::refuseOverOwed(s, in.sale_id, id, money_in::counted(in.cash_amount, plan.whole, plan.statuses));
    money_in::refuseTakenSayads(s, plan.whole, id);
    const std::string before = loadReceipt(s, id, records::Form::EveryColumn);
    const std::string now = nowText();
    static const auto names = columns::written(columns::kReceipt, columns::kNotUpdated);
    auto update = s.prepare(columns::updateSql("receipts", names));
    auto put = bound(update, columns::kReceipt, names);
    rows::receipt(put, id, in, calculateShares(in.total_amount), {{}, now, 0, {}, user});
    update.add(id).run();
    applyPlan(s, id, plan);
    consistency::refuseSumsPastLimit(s, "receipts", in.sale_id);
    std::string rec = loadReceipt(s, id);
    const std::string kept = loadReceipt(s, id, records::Form::EveryColumn);
    addHistory(s, Entity::Receipt, id, *version + 1, history::kUpdate, user, now, &before, &kept);
    s.commit();
    return rec;
  }

  std::string getReceipt(std::int64_t id) override {
    auto s = books_.read();
    std::string rec = loadReceipt(s, id);
    s.commit();
    return rec;
  }

  void removeReceipt(std::int64_t id, ExpectedVersion expected, const std::string& user) override {
    auto s = books_.write();
    auto locked = lockRecord(s, "receipts", "");
    locked.add(id);
    const std::optional<std::int64_t> version = versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadReceipt(s, id); });
    periods::refuseClosed<Books>(s, std::nullopt, "receipts", id);
    cheques::refuseDeleteUnlessInHand(storedCheques(s, id));
    const std::string before = loadReceipt(s, id, records::Form::EveryColumn);
    s.prepare("DELETE FROM receipt_checks WHERE receipt_id = $1").add(id).run();
    auto del = s.prepare("DELETE FROM receipts WHERE id = $1");
    del.add(id).run();
    if (del.affected() == 0) throw NotFound();
    addHistory(s, Entity::Receipt, id, *version + 1, history::kDelete, user, nowText(), &before, nullptr);
    s.commit();
  }

  std::string updateCheque(const ChequeChangeIn& in, const std::string& user) override {
    if (in.issued) return this->updateIssuedCheque(in, user);
    auto s = books_.write();
    // The receipt's row is locked first, as an edit or a delete of the receipt locks it: they
    // wait for each other, and its history entries stay in the order they were made.
    std::int64_t receipt = 0;
    {
      auto owner = s.prepare("SELECT receipt_id FROM receipt_checks WHERE id = $1");
      owner.add(in.id);
      if (!owner.step()) throw Conflict(std::nullopt);
      receipt = owner.integer(0);
    }
    auto locked = lockRecord(s, "receipts", ", date, sale_id");
    locked.add(receipt);
    const std::optional<std::int64_t> receiptVersion = versionIn(locked);
    auto row = s.prepare("SELECT version, status, status_date, note, endorsed_to, bank, amount FROM receipt_checks WHERE id = $1");
    row.add(in.id);
    if (!receiptVersion || !row.step()) throw Conflict(std::nullopt);
    cheques::State state{row.text(1), row.text(2), row.text(3), row.text(4), row.integer(0)};
    std::string bank = row.text(5);
    if (state.version != in.version) throw Conflict(loadListedCheque(s, in.id));
    const std::string now = nowText();
    const bool counted = money_in::counts(state.status);
    cheques::applyChange(state, bank, in, history::jalaliDate(now), locked.text(1));
    periods::refuseClosed<Books>(s, state.status_date);
    // A bounced cheque brought back counts again: never past what its sales invoice owes.
    if (!counted && money_in::counts(state.status) && !locked.isNull(2)) {
      const std::optional<std::int64_t> sale = locked.integer(2);
      requireSale(s, sale);
      money_in::refuseOverOwed(s, sale, 0, row.integer(6));
    }
    const std::string before = loadReceipt(s, receipt, records::Form::EveryColumn);
    s.prepare("UPDATE receipt_checks SET status = $1, status_date = $2, note = $3, endorsed_to = $4, bank = $5,"
              " version = $6 WHERE id = $7")
        .add(state.status).add(state.status_date).add(state.note).add(state.endorsed_to).add(bank)
        .add(state.version).add(in.id)
        .run();
    // A cheque's move is a change of its receipt: a desk saving the receipt as it was is refused.
    s.prepare("UPDATE receipts SET version = version + 1, updated_at = $1, updated_by = $2 WHERE id = $3")
        .add(now).add(user).add(receipt)
        .run();
    const std::string after = loadReceipt(s, receipt, records::Form::EveryColumn);
    addHistory(s, Entity::Receipt, receipt, *receiptVersion + 1, history::kUpdateCheque, user, now, &before, &after);
    std::string rec = loadListedCheque(s, in.id);
    s.commit();
    return rec;
  }

  // Lists are read from one snapshot: the records and their lines or cheques as of one moment.
  std::string listInvoices(InvoiceKind kind) override {
    auto s = books_.read();
    std::string out;
    writeInvoices(s, out, kind);
    s.commit();
    return out;
  }

  std::string listReceipts() override {
    auto s = books_.read();
    std::string out;
    writeReceipts(s, out);
    s.commit();
    return out;
  }

  std::string report() override {
    // One snapshot for all three lists: a receipt never names a sales invoice the report lacks.
    auto s = books_.read();
    std::string out = records::reportText([&](std::string& o, InvoiceKind k) { writeInvoices(s, o, k); },
                                          [&](std::string& o) { writeReceipts(s, o); });
    s.commit();
    return out;
  }

  std::string listWindow(WindowedList list, const ListWindow& w) override {
    auto s = books_.read();
    std::string out;
    if (windows::ofReport(list)) out = windows::reportAnswer<Books>(s, list, w);
    else if (list == WindowedList::SaleBalances) out = windows::saleBalancesAnswer<Books>(s, w);
    else if (list == WindowedList::PartyBalances)
      out = windows::partyBalancesAnswer<Books>(s, w, w.asOf.empty() ? history::jalaliDate(nowText()) : w.asOf);
    else out = windows::answer<Books>(s, list, w);
    s.commit();
    return out;
  }

  std::string reportSums(const ReportSumsIn& in) override {
    auto s = books_.read();
    std::string out = windows::reportSums<Books>(s, in);
    s.commit();
    return out;
  }

  std::string listCheques() override {
    auto s = books_.read();
    auto owners = s.prepare(records::kChequeOwnerQuery);
    auto cheques = s.prepare(records::sql("SELECT", records::chequeColumns(), "FROM receipt_checks"));
    auto issuedOwners = s.prepare(payments::kChequeOwnerQuery);
    auto issuedCheques = s.prepare(records::sql("SELECT", payments::chequeColumns(), "FROM payment_checks"));
    std::string out;
    records::writeChequeList(out, owners, cheques, [&](auto&& add) { payments::addListedCheques(issuedOwners, issuedCheques, add); });
    s.commit();
    return out;
  }

  std::string listSaleBalances() override {
    auto s = books_.read();
    auto sales = s.prepare(cheques::kBalanceSalesQuery);
    auto cash = s.prepare(cheques::kBalanceCashQuery);
    auto checks = s.prepare(cheques::kBalanceChequesQuery);
    std::string out = cheques::saleBalancesText(sales, cash, checks);
    s.commit();
    return out;
  }

  std::string firm() override {
    auto s = books_.read();
    std::string out = vat::firmText(vat::readFirm(s, ""));
    s.commit();
    return out;
  }
  std::string updateFirm(const FirmIn& in, ExpectedVersion expected, const std::string& user) override {
    auto s = books_.write();
    std::string out = vat::updateFirm<Books>(s, in, expected, user);
    s.commit();
    return out;
  }
  std::string vatBySeason(const std::optional<std::string>& from, const std::optional<std::string>& to) override {
    auto s = books_.read();
    std::string out = vat::bySeason(s, from, to);
    s.commit();
    return out;
  }

  std::string periods() override {
    auto s = books_.read();
    std::string out = periods::answer<Books>(s);
    s.commit();
    return out;
  }
  std::string periodStep(PeriodStep step, const std::optional<std::string>& through, const std::string& user) override {
    auto s = books_.write();
    std::string out = periods::step<Books>(s, step, through, user);
    s.commit();
    return out;
  }

  // What is wrong with the books, read from one snapshot.
  std::vector<std::string> checkLedger() override {
    auto s = books_.read();
    std::vector<std::string> found = audit::auditLedger([&](const char* query) { return s.prepare(query); });
    s.commit();
    return found;
  }

  std::string history(Entity e, std::int64_t id) override {
    auto s = books_.read();
    auto r = s.prepare(records::sql("SELECT", history::kEntryCols,
                                    "FROM history WHERE entity = $1 AND record_id = $2 ORDER BY version DESC, id DESC"));
    r.add(history::entityName(e)).add(id);
    std::string out = history::listText(r, [](std::string& o, const Statement& row) { history::writeEntry(o, row); });
    if (out == "[]") {
      auto exists = s.prepare(records::sql("SELECT 1 FROM ", history::recordsTable(e), " WHERE id = $1"));
      exists.add(id);
      if (!exists.step()) throw NotFound();
    }
    s.commit();
    return out;
  }

  std::string listDeleted(Entity e) override {
    auto s = books_.read();
    auto r = s.prepare(records::sql("SELECT", history::kDeletedCols,
                                    "FROM history h WHERE h.entity = $1 AND h.action = 'delete'"
                                    " AND NOT EXISTS (SELECT 1 FROM history n WHERE n.entity = h.entity"
                                    " AND n.record_id = h.record_id AND n.version > h.version) ORDER BY h.id DESC"));
    r.add(history::entityName(e));
    std::string out = history::listText(r, [](std::string& o, const Statement& row) { history::writeDeleted(o, row); });
    s.commit();
    return out;
  }

  std::string restore(Entity e, std::int64_t id, const std::string& user) override {
    auto s = books_.write();
    // The record's last entry is locked first, so two restores of one record take turns; the
    // second then finds the record back and is refused.
    auto last = s.prepare(records::sql("SELECT version, action, before_record FROM history WHERE entity = $1"
                                       " AND record_id = $2 ORDER BY version DESC, id DESC LIMIT 1",
                                       Books::kForUpdate));
    last.add(history::entityName(e)).add(id);
    const bool deleted = last.step() && last.textView(1) == history::kDelete && !last.isNull(2);
    auto exists = s.prepare(records::sql("SELECT 1 FROM ", history::recordsTable(e), " WHERE id = $1"));
    exists.add(id);
    if (exists.step()) history::refuseNotDeleted();
    if (!deleted) throw NotFound();
    const std::int64_t version = last.integer(0) + 1;
    const std::string kept = last.text(2);
    // A record of a closed period stays as it is; products and parties carry no date.
    if (const json::Value keptRecord = history::readKept(kept); keptRecord.find("date"))
      periods::refuseClosed<Books>(s, history::keptText(keptRecord, "date"));
    std::string rec = e == Entity::Party     ? this->restoreParty(s, version, kept, user)
                      : e == Entity::Receipt ? restoreReceipt(s, version, kept, user)
                      : e == Entity::Product ? Products::restore(s, version, kept, user)
                      : e == Entity::Payment ? this->restorePayment(s, version, kept, user)
                                             : restoreInvoice(s, invoiceKindOf(e), version, kept, user);
    s.commit();
    return rec;
  }

  std::string getInvoice(InvoiceKind kind, std::int64_t id) override {
    auto s = books_.read();  // the record and its lines as of one moment
    std::string rec = loadInvoice(s, kind, id);
    s.commit();
    return rec;
  }

  void removeInvoice(InvoiceKind kind, std::int64_t id, ExpectedVersion expected, const std::string& user) override {
    auto s = books_.write();
    const records::Tables& t = records::tables(kind);
    // The record's row is locked first: a receipt naming this sales invoice either came in
    // before (and is counted) or waits and then finds it gone.
    auto locked = lockRecord(s, t.records, "");
    locked.add(id);
    const std::optional<std::int64_t> version = versionIn(locked);
    rules::checkVersion(version, expected, [&] { return loadInvoice(s, kind, id); });
    periods::refuseClosed<Books>(s, std::nullopt, t.records, id);
    if (kind == InvoiceKind::Sale) {
      auto n = s.prepare("SELECT count(*) FROM receipts WHERE sale_id = $1");
      n.add(id).step();
      if (n.integer(0) > 0) rules::refuseSaleWithReceipts(n.integer(0));
    }
    if (kind == InvoiceKind::Invoice) this->refuseInvoiceWithPayments(s, id);
    const std::string before = loadInvoice(s, kind, id, records::Form::EveryColumn);
    s.prepare(records::sql("DELETE FROM ", t.lines, " WHERE ", t.owner, " = $1")).add(id).run();
    auto del = s.prepare(records::sql("DELETE FROM ", t.records, " WHERE id = $1"));
    del.add(id).run();
    if (del.affected() == 0) throw NotFound();
    addHistory(s, entityOf(kind), id, *version + 1, history::kDelete, user, nowText(), &before, nullptr);
    s.commit();
  }

  // Users: the hash is computed by the caller, outside any lock. A new password ends the
  // user's sessions, on every server process.
  void putUser(const std::string& name, const std::string& salt, const std::string& hash,
               int iterations) override {
    auto s = books_.write();
    s.prepare("INSERT INTO users (username, salt, hash, iterations, created_at) VALUES ($1, $2, $3, $4, $5)"
              " ON CONFLICT (username) DO UPDATE SET salt = excluded.salt, hash = excluded.hash,"
              " iterations = excluded.iterations")
        .add(name).addBytes(salt).addBytes(hash).add(std::int64_t{iterations}).add(nowText())
        .run();
    s.prepare("DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE username = $1)").add(name).run();
    s.commit();
  }

  std::optional<UserSecret> findUser(const std::string& name) override {
    auto s = books_.single();
    auto r = s.prepare("SELECT id, salt, hash, iterations FROM users WHERE username = $1");
    r.add(name);
    if (!r.step()) return std::nullopt;
    return UserSecret{r.integer(0), r.bytes(1), r.bytes(2), static_cast<int>(r.integer(3))};
  }

  std::optional<std::string> userName(std::int64_t id) override {
    auto s = books_.single();
    auto r = s.prepare("SELECT username FROM users WHERE id = $1");
    r.add(id);
    if (!r.step()) return std::nullopt;
    return r.text(0);
  }

  void addSession(std::int64_t userId, const std::string& tokenHash, std::int64_t now) override {
    auto s = books_.single();
    s.prepare("INSERT INTO sessions (token_hash, user_id, created_at, last_seen_at) VALUES ($1, $2, $3, $4)")
        .addBytes(tokenHash).add(userId).add(now).add(now)
        .run();
  }

  std::optional<std::int64_t> liveSession(const std::string& tokenHash, std::int64_t now,
                                          const SessionLimits& limits) override {
    constexpr std::int64_t kTouchEvery = 60;
    auto s = books_.single();
    auto r = s.prepare("SELECT user_id, created_at, last_seen_at FROM sessions WHERE token_hash = $1");
    r.addBytes(tokenHash);
    if (!r.step()) return std::nullopt;
    const std::int64_t user = r.integer(0), created = r.integer(1), seen = r.integer(2);
    if (now - seen >= limits.idle || now - created >= limits.lifetime) {
      s.prepare("DELETE FROM sessions WHERE token_hash = $1").addBytes(tokenHash).run();
      return std::nullopt;
    }
    if (now - seen >= kTouchEvery) {
      // Never backwards: another process may have written a later use meanwhile.
      s.prepare(std::string("UPDATE sessions SET last_seen_at = ") + Books::kGreatest +
                "(last_seen_at, $1) WHERE token_hash = $2")
          .add(now).addBytes(tokenHash)
          .run();
    }
    return user;
  }

  void endSession(const std::string& tokenHash) override {
    auto s = books_.single();
    s.prepare("DELETE FROM sessions WHERE token_hash = $1").addBytes(tokenHash).run();
  }

  void removeExpiredSessions(std::int64_t now, const SessionLimits& limits) override {
    auto s = books_.single();
    s.prepare("DELETE FROM sessions WHERE last_seen_at <= $1 OR created_at <= $2")
        .add(now - limits.idle).add(now - limits.lifetime)
        .run();
  }

  std::unique_ptr<LoginCounter> sharedLoginCounter(int maxFailures, std::int64_t windowSeconds) override {
    if (!books_.sharedByProcesses()) return nullptr;
    return std::make_unique<BooksLoginCounter<Books>>(books_, maxFailures, windowSeconds);
  }

  bool trustedDesk(const std::string& user, const std::string& address, std::int64_t since) override {
    auto s = books_.single();
    auto r = s.prepare("SELECT 1 FROM trusted_desks d JOIN users u ON u.id = d.user_id"
                       " WHERE u.username = $1 AND d.address = $2 AND d.last_login >= $3");
    r.add(user).add(address).add(since);
    return r.step();
  }

  void rememberDesk(std::int64_t userId, const std::string& address, std::int64_t now,
                    std::int64_t forgetBefore) override {
    auto s = books_.write();
    s.prepare(std::string("INSERT INTO trusted_desks (user_id, address, last_login) VALUES ($1, $2, $3)"
                          " ON CONFLICT (user_id, address) DO UPDATE SET last_login = ") +
              Books::kGreatest + "(trusted_desks.last_login, excluded.last_login)")
        .add(userId).add(address).add(now)
        .run();
    s.prepare("DELETE FROM trusted_desks WHERE user_id = $1 AND last_login < $2").add(userId).add(forgetBefore).run();
    s.commit();
  }

  std::int64_t lockedUntil(const std::string& user, std::int64_t now) override {
    auto s = books_.single();
    auto r = s.prepare("SELECT locked_until FROM login_locks WHERE username = $1 AND locked_until > $2");
    r.add(user).add(now);
    return r.step() ? r.integer(0) : 0;
  }

  void lockName(const std::string& user, std::int64_t now, std::int64_t until) override {
    auto s = books_.write();
    s.prepare("DELETE FROM login_locks WHERE locked_until <= $1").add(now).run();
    s.prepare(std::string("INSERT INTO login_locks (username, locked_until) VALUES ($1, $2)"
                          " ON CONFLICT (username) DO UPDATE SET locked_until = ") +
              Books::kGreatest + "(login_locks.locked_until, excluded.locked_until)")
        .add(user).add(until)
        .run();
    s.commit();
  }

  bool unlockName(const std::string& user) override {
    auto s = books_.write();
    auto del = s.prepare("DELETE FROM login_locks WHERE username = $1");
    del.add(user).run();
    const bool lifted = del.affected() > 0;
    // The name's count starts afresh too: no try of before the lock is held against it.
    if (books_.sharedByProcesses())
      s.prepare("DELETE FROM login_tries WHERE kind = 'user' AND key = $1").add(user).run();
    s.commit();
    return lifted;
  }

  // Products and stock (products_on.h).
  std::string createProduct(const ProductIn& in, const RequestKey* key, const std::string& user) override {
    return Products::create(books_, in, key, user);
  }
  std::string updateProduct(std::int64_t id, const ProductIn& in, ExpectedVersion expected,
                            const std::string& user) override {
    return Products::update(books_, id, in, expected, user);
  }
  std::string getProduct(std::int64_t id) override { return Products::get(books_, id); }
  std::string listProducts() override { return Products::list(books_); }
  void removeProduct(std::int64_t id, ExpectedVersion expected, const std::string& user) override {
    Products::remove(books_, id, expected, user);
  }
  std::string stock() override { return Products::stock(books_); }
  std::string productCard(std::int64_t id, const Period& p) override { return Products::card(books_, id, p); }
  std::string margins(const Period& p) override { return Products::margins(books_, p); }
  std::string unmatchedNames() override { return Products::unmatched(books_); }
  std::string linkName(const LinkIn& in, const std::string& user) override { return Products::link(books_, in, user); }

 private:
  using Products = products::ProductsOn<LedgerOn, Books>;
  friend Products;
  friend class PartyLedger<LedgerOn<Books>, Books>;
  friend class PaymentLedger<LedgerOn<Books>, Books>;
  using Session = typename Books::Session;
  using Statement = decltype(std::declval<Session&>().prepare(""));

  // Adds a row's values, as rows.h gives them, to the statement's parameters in turn.
  static auto bound(Statement& st, columns::Columns cols, const std::vector<std::string_view>& names) {
    return columns::Binder(cols, names, [&st](const auto& v) { st.add(v); });
  }

  // The record's row, locked for this change, with its version and the columns asked for.
  static Statement lockRecord(Session& s, const char* table, const char* cols) {
    return s.prepare(records::sql("SELECT version", cols, " FROM ", table, " WHERE id = $1", Books::kForUpdate));
  }
  static std::optional<std::int64_t> versionIn(Statement& locked) {
    if (!locked.step()) return std::nullopt;
    return locked.integer(0);
  }

  // Claims a create's key for this transaction, or gives the reply the key already has. A
  // second create with the same key waits here until the first commits (then answers its
  // reply) or rolls back (then runs itself). The reply is empty until the create is done.
  // The key is bound to its action and its payload's digest: the same key for another save is
  // refused, and a retry of a save whose record was deleted since is told so (`table` holds it).
  static std::optional<std::string> claimRequest(Session& s, const RequestKey* key, const char* table) {
    if (!key) return std::nullopt;
    s.prepare("DELETE FROM request_ids WHERE created_at < $1").add(key->now - kRequestKeptSeconds).run();
    auto claim = s.prepare("INSERT INTO request_ids (user_id, request_id, reply, created_at, action, digest)"
                           " VALUES ($1, $2, '', $3, $4, $5) ON CONFLICT (user_id, request_id) DO NOTHING");
    claim.add(key->userId).add(key->requestId).add(key->now).add(key->action).add(key->digest).run();
    if (claim.affected() > 0) return std::nullopt;
    auto r = s.prepare("SELECT reply, action, digest, record_id FROM request_ids WHERE user_id = $1 AND request_id = $2");
    r.add(key->userId).add(key->requestId);
    if (!r.step() || r.isNull(0) || r.textView(0).empty()) throw DbError("a create's key is held without its reply");
    // A key kept before keys were bound (no action) is answered as it was.
    if (!r.textView(1).empty() && (r.textView(1) != key->action || r.textView(2) != key->digest))
      rules::refuseReusedRequest();
    if (!r.isNull(3)) {
      auto exists = s.prepare(records::sql("SELECT 1 FROM ", table, " WHERE id = $1"));
      exists.add(r.integer(3));
      if (!exists.step()) rules::refuseRetryOfDeleted();
    }
    return r.text(0);
  }
  static void keepReply(Session& s, const RequestKey* key, const std::string& reply, std::int64_t id) {
    if (!key) return;
    s.prepare("UPDATE request_ids SET reply = $1, record_id = $2 WHERE user_id = $3 AND request_id = $4")
        .add(reply).add(id).add(key->userId).add(key->requestId)
        .run();
  }

  // One history entry; `before` or `after` null where there is no record.
  static void addHistory(Session& s, Entity e, std::int64_t id, std::int64_t version, const char* action,
                         const std::string& user, const std::string& at, const std::string* before,
                         const std::string* after) {
    auto h = s.prepare("INSERT INTO history (entity, record_id, version, action, user_name, at, before_record, after_record)"
                       " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)");
    h.add(history::entityName(e)).add(id).add(version).add(action).add(user).add(at);
    if (before) h.add(*before);
    else h.addNull(store::Kind::NullableText);
    if (after) h.add(*after);
    else h.addNull(store::Kind::NullableText);
    h.run();
  }

  // Lines get new ids, or the given ones when a deleted record comes back.
  static void insertLines(Session& s, InvoiceKind kind, std::int64_t owner, const InvoiceIn& in,
                          const std::vector<std::int64_t>* ids = nullptr) {
    const records::Tables& t = records::tables(kind);
    const auto names = ids ? columns::written(t.lineColumns) : columns::written(t.lineColumns, {"id"});
    s.insertRows(t.lines, names, in.lines.size(), [&](std::size_t i, auto&& add) {
      auto put = columns::Binder(t.lineColumns, names, add);
      rows::line(put, ids ? std::optional((*ids)[i]) : std::nullopt, t.owner, owner, in.lines[i]);
    });
  }

  // A list's records newest first, their lines or cheques in the table's order (grouped in
  // memory). The children are read to their end before the first record: one reader on the
  // connection at a time.
  static void writeInvoices(Session& s, std::string& out, InvoiceKind kind) {
    const records::Tables& t = records::tables(kind);
    auto recs = s.prepare(records::sql("SELECT", records::invoiceColumns(), "FROM ", t.records, " ORDER BY id DESC"));
    auto lines = s.prepare(records::sql("SELECT", records::lineColumns(kind), "FROM ", t.lines));
    auto&& recRows = s.ahead(recs, columns::kInvoice);
    auto&& lineRows = s.ahead(lines, t.lineColumns);
    records::writeInvoiceList(out, kind, recRows, lineRows);
  }

  static void writeReceipts(Session& s, std::string& out) {
    const records::SalesNow now = money_in::salesNow(s);
    auto recs = s.prepare(records::sql("SELECT", records::receiptColumns(), "FROM receipts ORDER BY id DESC"));
    auto cheques = s.prepare(records::sql("SELECT", records::chequeColumns(), "FROM receipt_checks"));
    auto&& recRows = s.ahead(recs, columns::kReceipt);
    auto&& chequeRows = s.ahead(cheques, columns::kCheque);
    records::writeReceiptList(out, recRows, chequeRows, now);
  }

  // A deleted record comes back from its kept text, column by column, as a new version by
  // `user`; its lines or cheques with their ids.
  static std::string restoreInvoice(Session& s, InvoiceKind kind, std::int64_t version, const std::string& keptText,
                                    const std::string& user) {
    const json::Value kept = history::readKept(keptText);
    const std::int64_t id = history::keptInteger(kept, "id");
    const records::Tables& t = records::tables(kind);
    LedgerOn::requireKeptParty(s, kept);
    consistency::checkKeptInvoice(kept, t.lineColumns);
    const std::string now = nowText();
    insertKept(s, t.records, columns::kInvoice, kept, now, version, user);
    // A record kept before VAT has no payable; it is what its other sums make it, always.
    s.prepare(records::sql("UPDATE ", t.records, " SET payable = total_amount - discount_total + vat_total WHERE id = $1"))
        .add(id)
        .run();
    const json::Array& lines = history::keptList(kept, "lines");
    Products::requireKeptNamed(s, lines);
    const auto names = columns::written(t.lineColumns);
    s.insertRows(t.lines, names, lines.size(), [&](std::size_t i, auto&& add) {
      auto put = columns::Binder(t.lineColumns, names, add);
      history::keptRow(lines[i], t.lineColumns, put, [&](std::string_view col, auto& p) {
        return col == t.owner && (p(col, id), true);
      });
    });
    consistency::refuseSumsPastLimit(s, t.records);
    std::string rec = loadInvoice(s, kind, id);
    const std::string after = keptInvoice(s, kind, id, rec);
    addHistory(s, entityOf(kind), id, version, history::kRestore, user, now, nullptr, &after);
    return rec;
  }

  static std::string restoreReceipt(Session& s, std::int64_t version, const std::string& keptText,
                                    const std::string& user) {
    const json::Value kept = history::readKept(keptText);
    const std::int64_t id = history::keptInteger(kept, "id");
    // Held against a delete of the sales invoice until the receipt is back, as a create holds it.
    if (const std::optional<std::int64_t> sale = history::keptMaybe(kept, "sale_id")) {
      auto r = s.prepare(records::sql("SELECT 1 FROM sales WHERE id = $1", Books::kForUpdate));
      r.add(*sale);
      if (!r.step()) history::refuseReceiptOfMissingSale();
    }
    consistency::checkKeptReceipt(kept);
    money_in::checkRestored(s, kept, id);
    const std::string now = nowText();
    insertKept(s, "receipts", columns::kReceipt, kept, now, version, user);
    const json::Array& checks = history::keptList(kept, "checks");
    static const auto names = columns::written(columns::kCheque);
    s.insertRows("receipt_checks", names, checks.size(), [&](std::size_t i, auto&& add) {
      auto put = columns::Binder(columns::kCheque, names, add);
      history::keptRow(checks[i], columns::kCheque, put, [&](std::string_view col, auto& p) {
        return col == "receipt_id" && (p(col, id), true);
      });
    });
    consistency::refuseSumsPastLimit(s, "receipts", history::keptMaybe(kept, "sale_id"));
    std::string rec = loadReceipt(s, id);
    const std::string after = loadReceipt(s, id, records::Form::EveryColumn);
    addHistory(s, Entity::Receipt, id, version, history::kRestore, user, now, nullptr, &after);
    return rec;
  }

  // A record's row from its kept text, changed now by `user` to `version`.
  static void insertKept(Session& s, std::string_view table, columns::Columns cols, const json::Value& kept,
                         const std::string& now, std::int64_t version, const std::string& user) {
    const auto names = columns::written(cols);
    auto insert = s.prepare(columns::insertSql(table, names));
    auto put = bound(insert, cols, names);
    history::keptRow(kept, cols, put, [&](std::string_view col, auto& p) {
      if (col == "updated_at") return p(col, std::string_view(now)), true;
      if (col == "version") return p(col, version), true;
      if (col == "updated_by") return p(col, std::string_view(user)), true;
      return false;
    });
    insert.run();
  }

  // The sales invoice a receipt names is held against a delete until the receipt is in, and
  // against another receipt of it: each sees what the one before took of what it owes.
  static void requireSale(Session& s, const std::optional<std::int64_t>& saleId) {
    if (!saleId) return;
    auto r = s.prepare(records::sql("SELECT 1 FROM sales WHERE id = $1", Books::kForUpdate));
    r.add(*saleId);
    if (!r.step()) rules::refuseMissingSale();
  }

  // Cheques get new ids, or (a restore) the given ids and states.
  static void insertCheques(Session& s, std::int64_t owner, const std::vector<ChequeIn>& checks,
                            const std::vector<std::int64_t>* ids = nullptr,
                            const std::vector<cheques::State>* states = nullptr) {
    static const auto all = columns::written(columns::kCheque), freshIds = columns::written(columns::kCheque, {"id"});
    const auto& names = ids ? all : freshIds;
    const cheques::State fresh;
    s.insertRows("receipt_checks", names, checks.size(), [&](std::size_t i, auto&& add) {
      auto put = columns::Binder(columns::kCheque, names, add);
      rows::cheque(put, ids ? std::optional((*ids)[i]) : std::nullopt, owner, checks[i], states ? (*states)[i] : fresh);
    });
  }

  static std::vector<cheques::Stored> storedCheques(Session& s, std::int64_t receipt) {
    auto r = s.prepare("SELECT id, check_no, amount, check_date, bank, status, sayad_id, drawer FROM receipt_checks"
                       " WHERE receipt_id = $1 ORDER BY id");
    r.add(receipt);
    std::vector<cheques::Stored> out;
    while (r.step())
      out.push_back({r.integer(0), r.text(1), r.integer(2), r.text(3), r.text(4), r.text(5), r.text(6), r.text(7)});
    return out;
  }

  // Keeps, changes, adds and removes the receipt's cheques as an update's plan says.
  static void applyPlan(Session& s, std::int64_t receipt, const cheques::Plan& plan) {
    if (!plan.removed.empty()) {
      auto del = s.prepare("DELETE FROM receipt_checks WHERE id = $1");
      for (std::int64_t id : plan.removed) {
        del.add(id).run();
        del.reset();
      }
    }
    if (!plan.matched.empty()) {
      // Sayad ids moved between the receipt's cheques are let go first: the books hold each once.
      auto letGo = s.prepare("UPDATE receipt_checks SET sayad_id = '' WHERE id = $1");
      for (const cheques::Plan::Matched& k : plan.matched) {
        if (!k.newSayad) continue;
        letGo.add(k.id).run();
        letGo.reset();
      }
      auto keep = s.prepare("UPDATE receipt_checks SET check_no = $1, amount = $2, check_date = $3, bank = $4,"
                            " version = version + $5, sayad_id = $6, drawer = $7 WHERE id = $8");
      for (const cheques::Plan::Matched& k : plan.matched) {
        keep.add(k.now.check_no).add(k.now.amount).add(k.now.check_date).add(k.now.bank);
        keep.add(std::int64_t{k.changed}).add(k.now.sayad_id).add(k.now.drawer).add(k.id).run();
        keep.reset();
      }
    }
    insertCheques(s, receipt, plan.added);
  }

  // A cheque as list_cheques gives it, or null when there is none.
  static std::string loadListedCheque(Session& s, std::int64_t id) {
    auto c = s.prepare(records::sql("SELECT", records::chequeColumns(), "FROM receipt_checks WHERE id = $1"));
    auto o = s.prepare(records::sql(records::kChequeOwnerQuery, records::kOwnerOfCheque, "$1)"));
    c.add(id);
    o.add(id);
    return records::listedChequeText(c, o);
  }

  // A receipt's reply, or (Kept) its text for the history.
  static std::string loadReceipt(Session& s, std::int64_t id, records::Form form = records::Form::Reply) {
    auto r = s.prepare(records::sql("SELECT", records::receiptColumns(), "FROM receipts WHERE id = $1"));
    r.add(id);
    if (!r.step()) throw NotFound();
    std::vector<std::int64_t> sale;
    if (!r.isNull(1)) sale.push_back(r.integer(1));
    const records::SalesNow now = money_in::salesNow(s, &sale);
    auto cs = s.prepare(
        records::sql("SELECT", records::chequeColumns(), "FROM receipt_checks WHERE receipt_id = $1 ORDER BY id"));
    cs.add(id);
    return records::receiptText(r, cs, now, form);
  }

  static std::string loadInvoice(Session& s, InvoiceKind kind, std::int64_t id,
                                 records::Form form = records::Form::Reply) {
    const records::Tables& t = records::tables(kind);
    auto r = s.prepare(records::sql("SELECT", records::invoiceColumns(), "FROM ", t.records, " WHERE id = $1"));
    r.add(id);
    if (!r.step()) throw NotFound();
    auto ls = s.prepare(records::sql("SELECT", records::lineColumns(kind), "FROM ", t.lines,
                                     records::sql(" WHERE ", t.owner, " = $1 ORDER BY id")));
    ls.add(id);
    return records::invoiceText(kind, r, ls, form);
  }
  // The kept text of an invoice-shaped record whose reply is `reply`.
  static std::string keptInvoice(Session& s, InvoiceKind kind, std::int64_t id, const std::string& reply) {
    return kind == InvoiceKind::Invoice ? reply : loadInvoice(s, kind, id, records::Form::EveryColumn);
  }

  Books books_;
};

}  // namespace tarnel::server
