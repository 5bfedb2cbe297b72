// The accounting records on SQLite. All access goes through one connection under a mutex:
// SQLite runs one writer at a time anyway, and each call here takes well under a millisecond.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "db.h"
#include "payload.h"

namespace tarnel::server {

// The three record kinds that share the invoice shape.
enum class InvoiceKind { Invoice, Sale, Purchase };

struct NotFound : std::runtime_error {
  NotFound() : std::runtime_error("not found") {}
};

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

class Store {
 public:
  explicit Store(const std::string& path) : db_(path) {}

  // Records and lists come back as their JSON text, ready for the reply: a list of tens of
  // thousands of records is written straight from the rows, never built as values first.
  std::string createInvoice(InvoiceKind kind, const InvoiceIn& in);
  std::string updateInvoice(InvoiceKind kind, std::int64_t id, const InvoiceIn& in);
  std::string getInvoice(InvoiceKind kind, std::int64_t id);
  std::string listInvoices(InvoiceKind kind);  // newest first

  std::string createReceipt(const ReceiptIn& in);
  std::string updateReceipt(std::int64_t id, const ReceiptIn& in);
  std::string getReceipt(std::int64_t id);
  std::string listReceipts();

  // {"invoices":[…],"receipts":[…],"sales":[…]}, all three from one snapshot.
  std::string report();

  // Throws NotFound when there is no such record.
  void removeInvoice(InvoiceKind kind, std::int64_t id);
  void removeReceipt(std::int64_t id);

  // Users: the hash is computed by the caller, outside the lock.
  void putUser(const std::string& name, const std::string& salt, const std::string& hash,
               int iterations);
  std::optional<UserSecret> findUser(const std::string& name);

  // Sessions, by the SHA-256 digest of their token; times are seconds since 1970.
  void addSession(std::int64_t userId, const std::string& tokenHash, std::int64_t now);
  // The session's user while it is live; a session past either end is removed. Its last use
  // is written at most once a minute, so reading the books does not mean a disk sync each time.
  std::optional<std::int64_t> liveSession(const std::string& tokenHash, std::int64_t now,
                                          const SessionLimits& limits);
  void endSession(const std::string& tokenHash);
  void removeExpiredSessions(std::int64_t now, const SessionLimits& limits);

 private:
  std::string readInvoice(InvoiceKind kind, std::int64_t id);
  std::string readReceipt(std::int64_t id);
  void writeInvoices(std::string& out, InvoiceKind kind);
  void writeReceipts(std::string& out);
  void insertLines(InvoiceKind kind, std::int64_t owner, const InvoiceIn& in);
  void insertChecks(std::int64_t owner, const ReceiptIn& in);

  std::mutex mu_;
  Db db_;
};

// ISO 8601 in UTC, to the second.
std::string nowText();

}  // namespace tarnel::server
