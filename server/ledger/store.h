// The accounting records, the users and their sessions, whichever database holds them: SQLite
// in the data folder (one office, the default) or PostgreSQL (several server processes on one
// database). One implementation, written once over either engine's dialect (operations.h), so
// both answer the same calls with the same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ledger/list_window.h"
#include "ledger/login_tries.h"
#include "ledger/payment_store.h"
#include "ledger/product_store.h"
#include "ledger/requests.h"

namespace tarnel::server {

// The three record kinds that share the invoice shape.
enum class InvoiceKind { Invoice, Sale, Purchase };

// Every kind of record, as the history names it.
enum class Entity { Invoice, Sale, Purchase, Receipt, Party, Product, Payment };
inline Entity entityOf(InvoiceKind k) {
  switch (k) {
    case InvoiceKind::Invoice: return Entity::Invoice;
    case InvoiceKind::Sale: return Entity::Sale;
    case InvoiceKind::Purchase: return Entity::Purchase;
  }
  return Entity::Invoice;
}
inline InvoiceKind invoiceKindOf(Entity e) {
  return e == Entity::Sale ? InvoiceKind::Sale : e == Entity::Purchase ? InvoiceKind::Purchase : InvoiceKind::Invoice;
}

struct NotFound : std::runtime_error {
  NotFound() : std::runtime_error("not found") {}
};

// A write made from a stale copy of a record: nothing changed. `current` is the record's JSON
// text as it is now, or empty when it was deleted meanwhile.
struct Conflict : std::runtime_error {
  explicit Conflict(std::optional<std::string> now)
      : std::runtime_error("conflict"), current(std::move(now)) {}
  std::optional<std::string> current;
};

// A write dated on or before the closed period's last day (`through`): nothing changed.
struct PeriodClosed : std::runtime_error {
  explicit PeriodClosed(std::string date) : std::runtime_error("period closed"), through(std::move(date)) {}
  std::string through;
};

// The steps of closing the books up to a date and opening them again (ledger/periods.h).
enum class PeriodStep { Close, ConfirmClose, Reopen, ConfirmReopen, CancelPending };

// The version a desk last saw of the record it writes; empty when the desk sent none, and
// then the write goes through as it always did.
using ExpectedVersion = std::optional<std::int64_t>;

// A create's identity: the signed-in user and the identifier the desk chose for this save. A
// retry with the same identity is answered with the first reply and creates nothing.
struct RequestKey {
  std::int64_t userId;
  std::string requestId;
  std::int64_t now;  // seconds since 1970
  std::string action;  // the create it names, and its payload's digest: the key answers only these
  std::string digest;
};
// How long a create's identity is remembered: a day, and a day more before it is cleared.
constexpr std::int64_t kRequestKeptSeconds = 2 * 24 * 3600;

struct UserSecret {
  std::int64_t id;
  std::string salt;
  std::string hash;
  int iterations;
};

// How long a session lives: `idle` seconds after its last use, `lifetime` after sign-in.
struct SessionLimits {
  std::int64_t idle;
  std::int64_t lifetime;
};

class Store : public ProductStore, public PaymentStore {
 public:
  virtual ~Store() = default;

  // Records and lists come back as their JSON text, ready for the reply: a list of tens of
  // thousands of records is written straight from the rows, never built as values first.
  // Every write is one transaction, and the record it answers is read inside it.
  //
  // A create with a key answers a key it has seen with that create's reply. An update or a
  // delete with an expected version throws Conflict when the record has another version or is
  // gone; every change adds one to the version.
  //
  // Every change is made by `user` (a sign-in name), which the record keeps as created_by or
  // updated_by, and writes one history entry in its own transaction (see history.h).
  virtual std::string createInvoice(InvoiceKind kind, const InvoiceIn& in, const RequestKey* key,
                                    const std::string& user) = 0;
  virtual std::string updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& in,
                                    ExpectedVersion expected, const std::string& user) = 0;
  virtual std::string getInvoice(InvoiceKind kind, std::int64_t id) = 0;
  virtual std::string listInvoices(InvoiceKind kind) = 0;  // newest first

  // A receipt names an existing sales invoice or none (Invalid otherwise).
  virtual std::string createReceipt(const ReceiptIn& in, const RequestKey* key, const std::string& user) = 0;
  virtual std::string updateReceipt(std::int64_t id, const ReceiptIn& in, ExpectedVersion expected,
                                    const std::string& user) = 0;
  virtual std::string getReceipt(std::int64_t id) = 0;
  virtual std::string listReceipts() = 0;

  // An update of a receipt keeps the cheques it names again (matched by number) with their
  // ids and statuses; it refuses (Invalid) to drop one that is no longer in hand, and so does
  // the receipt's delete.

  // Every cheque of every receipt, by due date then id (the list form of record_text.h).
  virtual std::string listCheques() = 0;
  // A cheque's status, bank, note or payee, in the list form. Throws Conflict when the cheque
  // is gone or has another version, Invalid for a change the statuses' table does not allow.
  // Writes one history entry for its receipt, whose own version stays.
  virtual std::string updateCheque(const ChequeChangeIn& in, const std::string& user) = 0;
  // Every sales invoice, newest first, with what it received and what it still owes.
  virtual std::string listSaleBalances() = 0;

  // {"invoices":[…],"receipts":[…],"sales":[…]}, all three from one snapshot.
  virtual std::string report() = 0;
  // {"total":N,"rows":[…]}: the window of a list (ledger/windows.h), from one snapshot.
  virtual std::string listWindow(WindowedList list, const ListWindow& window) = 0;
  // get_report's summary band for a period and a filter (ledger/report_windows.h), from one snapshot.
  virtual std::string reportSums(const ReportSumsIn& in) = 0;

  // Throws NotFound when there is no such record, Invalid for a sales invoice that receipts name.
  virtual void removeInvoice(InvoiceKind kind, std::int64_t id, ExpectedVersion expected,
                             const std::string& user) = 0;
  virtual void removeReceipt(std::int64_t id, ExpectedVersion expected, const std::string& user) = 0;

  // The record's history entries, newest first; NotFound when there are none and no record.
  virtual std::string history(Entity e, std::int64_t id) = 0;
  // The records of that kind whose last change was a delete, newest delete first, each as it
  // was with who deleted it and when.
  virtual std::string listDeleted(Entity e) = 0;
  // Brings a deleted record back with its id, lines or cheques, as a new version. Throws
  // NotFound when it never was, Invalid when it is not deleted or (a receipt) its sales
  // invoice is gone.
  virtual std::string restore(Entity e, std::int64_t id, const std::string& user) = 0;

  // Tax and the invoice (ledger/vat.h): the firm's particulars, their change (Conflict on a
  // stale version, Invalid for a field that is not a valid identifier), and get_vat's seasons.
  virtual std::string firm() = 0;
  virtual std::string updateFirm(const FirmIn& in, ExpectedVersion expected, const std::string& user) = 0;
  virtual std::string vatBySeason(const std::optional<std::string>& from, const std::optional<std::string>& to) = 0;

  // The closed period: {"closed_through", "pending", "steps"} (ledger/periods.h). A step by
  // `user` answers the same after it; Invalid when it may not be taken now. While a period is
  // closed, every write above dated on or before its last day throws PeriodClosed.
  virtual std::string periods() = 0;
  virtual std::string periodStep(PeriodStep step, const std::optional<std::string>& through,
                                 const std::string& user) = 0;
  // Customers and suppliers (parties.h): the generic actions as for the records above; a
  // party's delete is refused (Invalid) while a record names it.
  virtual std::string createParty(const PartyIn& in, const RequestKey* key, const std::string& user) = 0;
  virtual std::string updateParty(std::int64_t id, const PartyIn& in, ExpectedVersion expected,
                                  const std::string& user) = 0;
  virtual std::string getParty(std::int64_t id) = 0;
  virtual std::string listParties() = 0;  // by name
  virtual void removeParty(std::int64_t id, ExpectedVersion expected, const std::string& user) = 0;
  // A party's documents in date order with the running balance (NotFound for no such party).
  virtual std::string statement(const StatementIn& in) = 0;
  // Every party's balance, cheques in hand and what its sales still owe by age on `asOf`.
  virtual std::string listPartyBalances(const std::string& asOf) = 0;

  // What is wrong with the books, one line each: receipts naming a missing sales invoice and
  // invoices whose total is not the sum of their lines. Empty for a sound ledger.
  virtual std::vector<std::string> checkLedger() = 0;

  // Users: the hash is computed by the caller, outside any lock. A new password ends the
  // user's sessions.
  virtual void putUser(const std::string& name, const std::string& salt, const std::string& hash,
                       int iterations) = 0;
  virtual std::optional<UserSecret> findUser(const std::string& name) = 0;
  virtual std::optional<std::string> userName(std::int64_t id) = 0;

  // Sessions, by the SHA-256 digest of their token; times are seconds since 1970.
  virtual void addSession(std::int64_t userId, const std::string& tokenHash, std::int64_t now) = 0;
  // The session's user while it is live; a session past either end is removed. Its last use
  // is written at most once a minute, so reading the books does not mean a disk sync each time.
  virtual std::optional<std::int64_t> liveSession(const std::string& tokenHash, std::int64_t now,
                                                  const SessionLimits& limits) = 0;
  virtual void endSession(const std::string& tokenHash) = 0;
  virtual void removeExpiredSessions(std::int64_t now, const SessionLimits& limits) = 0;

  // Failed logins counted in the books, when several server processes share them (PostgreSQL),
  // so every one sees every try; null when one process serves the books (SQLite), which then
  // counts them in its own memory.
  virtual std::unique_ptr<LoginCounter> sharedLoginCounter(int maxFailures, std::int64_t windowSeconds) = 0;

  // What keeps a flood of wrong passwords from locking a partner out, kept in the database so
  // that `--unlock`, run beside a serving process, takes effect at its next login. A trusted
  // desk is a client address that signed in as the user at `since` or later.
  virtual bool trustedDesk(const std::string& user, const std::string& address, std::int64_t since) = 0;
  // A successful sign-in from `address`; the user's desks unused since `forgetBefore` go.
  virtual void rememberDesk(std::int64_t userId, const std::string& address, std::int64_t now,
                            std::int64_t forgetBefore) = 0;
  // The end of the name's lock against untrusted addresses, or 0 when it is not locked.
  virtual std::int64_t lockedUntil(const std::string& user, std::int64_t now) = 0;
  virtual void lockName(const std::string& user, std::int64_t now, std::int64_t until) = 0;
  virtual bool unlockName(const std::string& user) = 0;  // true when a lock was lifted
};

// ISO 8601 in UTC, to the second.
std::string nowText();

// The store for `db` when given (PostgreSQL: "postgresql://…", "service=NAME", "host=… dbname=…"),
// else SQLite's accounting.db in `dataDir`.
std::unique_ptr<Store> openStore(const std::string& dataDir, const std::string& db);

}  // namespace tarnel::server
