// PostgreSQL's dialect of the seam in books.h, for firms whose books outgrow one office machine:
// several server processes share one database. A pool of connections, parameters and results
// in binary (pg.h), rows locked where a change needs them, several rows in one INSERT.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/books.h"
#include "store/kinds.h"
#include "store/pg.h"

namespace tarnel::server::pg {

// A statement run when its first row is asked for; prepared once per connection by its text.
class Statement {
 public:
  Statement(Conn& c, std::string_view sql) : c_(c), sql_(sql) {}

  Statement& add(std::int64_t v) { return p_.add(v), *this; }
  Statement& add(int v) { return add(std::int64_t{v}); }
  Statement& add(bool v) { return p_.add(v), *this; }
  Statement& add(double v) { return p_.add(v), *this; }
  Statement& add(std::string_view v) { return p_.add(v), *this; }
  Statement& add(const std::string& v) { return add(std::string_view(v)); }
  Statement& add(const char* v) { return add(std::string_view(v)); }
  Statement& add(const std::optional<std::int64_t>& v) { return p_.add(v), *this; }
  Statement& add(store::Null n) { return addTo(p_, n), *this; }
  Statement& add(store::Bytes v) { return p_.bytes(v.data), *this; }
  Statement& addNull(store::Kind k) { return add(store::Null{k}); }
  Statement& addBytes(std::string_view v) { return add(store::Bytes{v}); }

  // A value of any kind the statements take, to the parameters `p`.
  template <class V>
  static void addTo(Params& p, const V& v) {
    if constexpr (std::is_same_v<V, store::Null>)
      v.kind == store::Kind::Text || v.kind == store::Kind::NullableText ? p.nullText() : p.nullInt();
    else if constexpr (std::is_same_v<V, store::Bytes>) p.bytes(v.data);
    else p.add(v);
  }

  bool step() {
    if (!r_) r_.emplace(c_.query(sql_, p_));
    return r_->step();
  }
  void run() {
    if (!r_) r_.emplace(c_.query(sql_, p_));
  }
  void reset() {
    r_.reset();
    p_ = Params();
  }
  std::int64_t affected() {
    run();
    return r_->affected();
  }
  // The statement's text ends in RETURNING id (Session::prepareInsert).
  std::int64_t insertedId() {
    run();
    if (r_->rows() < 1) throw Error("an insert gave no id");
    Result& r = *r_;
    r.step();
    return r.integer(0);
  }

  std::int64_t integer(int col) const { return r_->integer(col); }
  double real(int col) const { return r_->real(col); }
  bool isNull(int col) const { return r_->isNull(col); }
  std::string_view textView(int col) const { return r_->textView(col); }
  std::string text(int col) const { return r_->text(col); }
  std::string bytes(int col) const { return r_->text(col); }

 private:
  Conn& c_;
  std::string sql_;
  Params p_;
  std::optional<Result> r_;
};

// Brings the schema on `c` to the newest version; throws when the database is newer.
void migrate(Conn& c);

class Books {
 public:
  // Connects and brings the schema up to the newest version (one process at a time).
  explicit Books(const std::string& conninfo, std::size_t connections = 12);

  static constexpr const char* kForUpdate = " FOR UPDATE";
  static constexpr const char* kForKeyShare = " FOR KEY SHARE";
  static constexpr const char* kForShare = " FOR SHARE";  // also against a change of other columns
  static constexpr const char* kForUpdateSkipLocked = " FOR UPDATE SKIP LOCKED";
  static constexpr const char* kGreatest = "greatest";
  // A list's window (ledger/windows.h): pg_trgm serves LIKE; text ordered by code points, as
  // SQLite orders it, whatever the database's collation.
  static constexpr const char* kSearchId = "id";
  // The LIKE alone is exact (its wildcards escaped); a second test of each candidate row cost
  // 4 ms of 57 at 83,334 matches of 1,000,000. $2 stays bound, as SQLite's clause names it.
  static constexpr const char* kSearchMatch = "key LIKE $1 ESCAPE '\\' AND $2 <> ''";
  static constexpr const char* kShortSearchMatch = kSearchMatch;
  static std::string shortSearchTable(std::string_view search) { return std::string(search); }
  // A table's rows as its statements' differences add up (row_counts, kept by the migration's
  // triggers): a count(*) of a million takes 18-22 ms, every index page of the smallest index.
  static std::string countOf(std::string_view table) {
    return "SELECT CAST(coalesce(sum(n), 0) AS bigint) FROM row_counts WHERE tbl = '" + std::string(table) + "'";
  }
  static constexpr bool kSearchByPhrase = false;  // a LIKE pattern, its wildcards escaped
  static constexpr const char* kTextOrder = " COLLATE \"C\"";
  // A column's text as the page's filter folds it (the migrations' search tables fold the same way).
  static std::string folded(std::string_view column) { return "tarnel_search_fold(" + std::string(column) + ")"; }
  bool sharedByProcesses() const { return true; }

  class Session {
   public:
    Session(Pool& pool, const char* begin) : c_(pool.take()) {
      if (begin) tx_.emplace(*c_, begin);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void commit() {
      if (tx_) tx_->commit();
    }
    Statement prepare(std::string_view sql) { return Statement(*c_, sql); }
    Statement prepareInsert(std::string_view sql) { return Statement(*c_, std::string(sql) + " RETURNING id"); }

    // Up to kRowsPerInsert rows in each statement; the common small counts are prepared once,
    // an invoice of hundreds of lines is planned afresh.
    template <class Fill>
    void insertRows(std::string_view table, const std::vector<std::string_view>& names, std::size_t rows,
                    Fill&& fill) {
      for (std::size_t from = 0; from < rows; from += kRowsPerInsert) {
        const std::size_t n = std::min(kRowsPerInsert, rows - from);
        Params p;
        for (std::size_t i = from; i < from + n; ++i) fill(i, [&p](const auto& v) { Statement::addTo(p, v); });
        const std::string text = insertText(table, names, n);
        if (n <= 8) c_->query(text, p);
        else c_->once(text, p);
      }
    }

    // Nobody else reads or writes these tables (a list "a, b, …") until the transaction ends.
    void lockTables(std::string_view tables) {
      c_->exec(std::string("LOCK TABLE ").append(tables).append(" IN ACCESS EXCLUSIVE MODE").c_str());
    }

    // The table's ids go on past `top`.
    void continueIdsPast(std::string_view table, std::int64_t top) {
      c_->query("SELECT setval(pg_get_serial_sequence($1, 'id'), $2)", Params().add(table).add(top));
    }

    // PostgreSQL hands a query's rows over with it, read already: nothing to read ahead.
    template <class Columns>
    Statement& ahead(Statement& s, const Columns&) {
      return s;
    }

    Conn& conn() { return *c_; }

   private:
    static constexpr std::size_t kRowsPerInsert = 500;
    static std::string insertText(std::string_view table, const std::vector<std::string_view>& names, std::size_t rows);
    Pool::Lease c_;
    std::optional<Tx> tx_;
  };

  Session write() { return Session(pool_, "BEGIN"); }
  Session read() { return Session(pool_, kReadSnapshot); }
  Session single() { return Session(pool_, nullptr); }

  Pool& pool() { return pool_; }

 private:
  Pool pool_;
};

}  // namespace tarnel::server::pg
