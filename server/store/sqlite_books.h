// SQLite's dialect of the seam in books.h: the books in one file of the data folder, one writer
// at a time under a mutex (SQLite runs one writer anyway, and each write takes well under a
// millisecond), and readers on connections of their own: in WAL mode a reader's snapshot never
// holds up the writer, so one partner's report does not stall the other's save. A long list's
// rows are read ahead on a thread of their own.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/books.h"
#include "store/db.h"
#include "store/kinds.h"
#include "store/rows_ahead.h"

namespace tarnel::server::sqlite {

// A prepared statement whose parameters are added in turn.
class Statement {
 public:
  Statement(Db& db, std::string_view sql) : db_(db), s_(db, sql) {}

  Statement& add(std::int64_t v) { return s_.bind(++n_, v), *this; }
  Statement& add(int v) { return add(std::int64_t{v}); }
  Statement& add(bool v) { return add(std::int64_t{v}); }
  Statement& add(double v) { return s_.bind(++n_, v), *this; }
  Statement& add(std::string_view v) { return s_.bind(++n_, v), *this; }
  Statement& add(const std::string& v) { return add(std::string_view(v)); }
  Statement& add(const char* v) { return add(std::string_view(v)); }
  Statement& add(const std::optional<std::int64_t>& v) { return v ? add(*v) : addNull(store::Kind::NullableInt); }
  Statement& add(store::Null) { return s_.bindNull(++n_), *this; }
  Statement& add(store::Bytes v) { return s_.bindBlob(++n_, v.data.data(), static_cast<int>(v.data.size())), *this; }
  Statement& addNull(store::Kind k) { return add(store::Null{k}); }
  Statement& addBytes(std::string_view v) { return add(store::Bytes{v}); }

  bool step() { return s_.step(); }
  void run() { s_.run(); }
  // For the statement to run again with new parameters.
  void reset() {
    s_.reset();
    n_ = 0;
  }
  std::int64_t affected() const { return db_.changes(); }
  std::int64_t insertedId() const { return db_.lastInsertId(); }

  std::int64_t integer(int col) const { return s_.integer(col); }
  double real(int col) const { return s_.real(col); }
  bool isNull(int col) const { return s_.isNull(col); }
  std::string_view textView(int col) const { return s_.textView(col); }
  std::string text(int col) const { return s_.text(col); }
  std::string bytes(int col) const { return s_.blob(col); }

 private:
  Db& db_;
  Stmt s_;
  int n_ = 0;
};

// Connections that only read, opened when first needed and kept; a reader waits while all are
// lent.
class Readers {
 public:
  Readers(std::string path, std::size_t most) : path_(std::move(path)), most_(most) {}

  struct Lease {
    Readers* from = nullptr;
    Db* db = nullptr;
    Lease() = default;
    Lease(Readers* r, Db* d) : from(r), db(d) {}
    Lease(Lease&& o) noexcept : from(std::exchange(o.from, nullptr)), db(std::exchange(o.db, nullptr)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (from) from->give(db);
    }
  };

  Lease take() {
    std::unique_lock lock(mu_);
    freed_.wait(lock, [&] { return !idle_.empty() || all_.size() < most_; });
    if (!idle_.empty()) {
      Db* d = idle_.back();
      idle_.pop_back();
      return Lease(this, d);
    }
    all_.push_back(std::make_unique<Db>(path_, Db::Role::Reader));
    return Lease(this, all_.back().get());
  }

 private:
  void give(Db* d) {
    {
      std::lock_guard lock(mu_);
      idle_.push_back(d);
    }
    freed_.notify_one();
  }
  const std::string path_;
  const std::size_t most_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Db>> all_;
  std::vector<Db*> idle_;
};

class Books {
 public:
  // The writer opens the file first, so it is WAL and migrated before any reader opens it.
  explicit Books(const std::string& path, std::size_t readers = 8) : db_(path), readers_(path, readers) {}

  static constexpr const char* kForUpdate = "";  // a write transaction holds the whole file
  static constexpr const char* kForKeyShare = "";
  static constexpr const char* kForShare = "";
  static constexpr const char* kForUpdateSkipLocked = "";
  static constexpr const char* kGreatest = "max";
  // A list's window (ledger/windows.h): the FTS5 trigram table's phrase, an exact substring
  // found from the trigrams' positions without reading the texts; text ordered by code points.
  static constexpr const char* kSearchId = "rowid";
  static constexpr const char* kSearchMatch = "key MATCH $1 AND $2 <> ''";
  // Under three characters there is no trigram to look up: every row's text is read, from the
  // FTS5 table's own content table (ids and texts alone), at a third of the time the virtual
  // table's scan takes.
  static constexpr const char* kShortSearchMatch = "$1 <> '' AND instr(c0, $2) > 0";
  static std::string shortSearchTable(std::string_view search) { return std::string(search) + "_content"; }
  // A table's rows, counted by the b-tree itself in a millisecond or two at a million.
  static std::string countOf(std::string_view table) { return "SELECT count(*) FROM " + std::string(table); }
  static constexpr bool kSearchByPhrase = true;
  static constexpr const char* kTextOrder = "";
  // A column's text as the page's filter folds it (the migrations' search tables fold the same way).
  static std::string folded(std::string_view column) {
    static constexpr const char* kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹",
                                              "٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
    std::string out(column);
    for (int i = 0; i < 20; ++i) out = "replace(" + out + ", '" + kDigits[i] + "', '" + std::to_string(i % 10) + "')";
    return "lower(" + out + ")";
  }
  bool sharedByProcesses() const { return false; }  // one server per data folder

  class Session {
   public:
    enum class Mode { Write, Read, Single };
    // The writer's connection, under its lock.
    Session(std::mutex& mu, Db& db, Mode mode) : lock_(mu), db_(db), mode_(mode) { begin(); }
    // A reader's connection, lent for the session.
    Session(Readers& readers, Mode mode) : reader_(readers.take()), db_(*reader_.db), mode_(mode) { begin(); }
    ~Session() {
      if (!done_) db_.rollbackQuietly();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void commit() {
      done_ = true;
      if (mode_ != Mode::Single) db_.exec("COMMIT");
    }
    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    Statement prepareInsert(std::string_view sql) { return Statement(db_, sql); }

    // One prepared row, run once per row.
    template <class Fill>
    void insertRows(std::string_view table, const std::vector<std::string_view>& names, std::size_t rows,
                    Fill&& fill) {
      if (rows == 0) return;
      Statement s(db_, insertText(table, names));
      for (std::size_t i = 0; i < rows; ++i) {
        fill(i, [&s](const auto& v) { s.add(v); });
        s.run();
        s.reset();
      }
    }

    // The write transaction already keeps every other writer out.
    void lockTables(std::string_view) {}

    // The highest id the table ever gave, also to rows deleted since.
    std::int64_t highestIdGiven(std::string_view table) {
      std::int64_t top = 0;
      Statement m(db_, std::string("SELECT max(id) FROM ").append(table));
      if (m.step() && !m.isNull(0)) top = m.integer(0);
      Statement seq(db_, "SELECT seq FROM sqlite_sequence WHERE name = $1");
      seq.add(table);
      if (seq.step()) top = std::max(top, seq.integer(0));
      return top;
    }

    template <class Columns>
    RowsAhead<Statement> ahead(Statement& s, const Columns& cols) {
      return RowsAhead<Statement>(s, cols);
    }

   private:
    void begin() {
      // IMMEDIATE: a writer never has to upgrade a read lock late.
      if (mode_ == Mode::Write) db_.exec("BEGIN IMMEDIATE");
      if (mode_ == Mode::Read) db_.exec("BEGIN");
    }
    static std::string insertText(std::string_view table, const std::vector<std::string_view>& names);
    std::unique_lock<std::mutex> lock_;
    Readers::Lease reader_;
    Db& db_;
    const Mode mode_;
    bool done_ = false;
  };

  Session write() { return Session(mu_, db_, Session::Mode::Write); }
  Session read() { return Session(readers_, Session::Mode::Read); }
  Session single() { return Session(mu_, db_, Session::Mode::Single); }

 private:
  std::mutex mu_;
  Db db_;
  Readers readers_;
};

inline std::string Books::Session::insertText(std::string_view table, const std::vector<std::string_view>& names) {
  std::string s = "INSERT INTO ";
  s.append(table).append(" (");
  for (std::size_t i = 0; i < names.size(); ++i) s.append(i ? ", " : "").append(names[i]);
  s += ") VALUES (";
  for (std::size_t i = 1; i <= names.size(); ++i) s.append(i > 1 ? ", ?" : "?").append(std::to_string(i));
  return s += ')';
}

}  // namespace tarnel::server::sqlite
