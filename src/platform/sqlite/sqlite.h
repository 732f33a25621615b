// Connections to SQLite database files through the bundled SQLCipher library:
// encrypted files keyed with a raw 256-bit key, or plain files without one.
// Every connection comes with foreign keys enforced, a busy timeout, and the
// sqlite-vec extension (the `vec0` virtual table) loaded; loading further
// extensions is switched off again, from C and from SQL.
//
// Threads and blocking: every call does file I/O and may wait up to the busy
// timeout for another connection's lock, so call from the blocking-worker pool,
// never the main loop. A connection and the statements and transactions made
// from it are used by one thread at a time (callers serialize; the pool may move
// them between threads). A connection opened with Confinement::caller has no
// mutex of the library's own; debug builds then end the process when two
// threads use it at once.
//
// Ownership: Connection, Statement and Transaction are move-only owners.
// Statements and transactions share the connection's state, so they may outlive
// the Connection object; the file is closed when the last of them is destroyed.
//
// Failure: calls return the library's own message unchanged as the error text
// (for example "file is not a database" for a wrong key, "database is locked",
// "FOREIGN KEY constraint failed"); texts the user sees are chosen by the caller.
// Two states refuse work (see Connection):
//  - broken: a rollback failed, so whether the file holds the transaction is
//    unknown; every later call fails until the file is opened again;
//  - aborted transaction: a guarded transaction ended without its guard (the
//    library rolled it back after a trigger's RAISE(ROLLBACK), a full disk or an
//    I/O error, or SQL ran COMMIT or ROLLBACK); statements are refused until
//    that Transaction is committed, rolled back or destroyed, so nothing meant
//    for the transaction runs outside it.
//
// Usage:
//   platform::sqlite::Options options;
//   options.key = raw_key;  // 32 bytes; leave empty for a plain file
//   BV_ASSIGN_OR_RETURN(auto db, platform::sqlite::Connection::open(path, options));
//   BV_TRY(db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name TEXT)"));
//   BV_ASSIGN_OR_RETURN(auto tx, db.begin(platform::sqlite::TransactionKind::immediate));
//   BV_ASSIGN_OR_RETURN(auto insert, db.prepare("INSERT INTO t(name) VALUES (:name)"));
//   BV_TRY(insert.bind_text(":name", "Ada"));
//   BV_TRY(insert.step());
//   BV_TRY(tx.commit());
//   BV_ASSIGN_OR_RETURN(auto query, db.prepare("SELECT id, name FROM t"));
//   BV_TRY(query.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
//     use(row.column_int64(0), row.column_text(1));
//     return {};
//   }));
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform::sqlite {

namespace detail {
struct ConnectionState;
struct StatementState;
}  // namespace detail

// A raw SQLCipher key: the 256-bit AES key itself, used without derivation.
inline constexpr std::size_t raw_key_bytes = 32;
using RawKey = std::array<std::uint8_t, raw_key_bytes>;

// The sqlite-vec library for the program `exe`: resources/sqlite-vec/vec0.so in
// its folder (the build tree), else in the folder above (an install, with the
// program in bin/); when neither exists, the build tree's copy, for programs
// built and run inside the build tree (test programs).
std::filesystem::path vec0_library_for(const std::filesystem::path& exe);

// vec0_library_for the running program, looked up once; Options::vec0_library
// starts with it.
std::filesystem::path default_vec0_library();

// What keeps a connection to one thread at a time.
enum class Confinement {
  // The library's own mutex, taken by every call on the connection.
  library,
  // The owner's lock alone (SQLITE_OPEN_NOMUTEX): every call skips the
  // library's mutex. Only for a connection that is reached through a lock of
  // its owner's, never from two threads at once.
  caller,
};

enum class OpenMode {
  create_or_open,  // read-write; a missing file is created (mode 0600)
  open_existing,   // read-write; a missing file is an error
  read_only,       // a missing file is an error; writes fail
};

struct Options {
  OpenMode mode = OpenMode::create_or_open;
  // Absent: the file is a plain SQLite database.
  std::optional<RawKey> key;
  // How long a statement waits for another connection's lock before it fails
  // with "database is locked"; zero fails at once.
  std::chrono::milliseconds busy_timeout{5'000};
  // The sqlite-vec shared library loaded into the connection.
  std::filesystem::path vec0_library = default_vec0_library();
  Confinement confinement = Confinement::library;
};

enum class TransactionKind {
  deferred,   // BEGIN: locks are taken by the first read or write
  immediate,  // BEGIN IMMEDIATE: the write lock is taken now (waiting up to the busy timeout)
};

// The storage class of a column value in the current row.
enum class ColumnType { null, integer, real, text, blob };

// What one step of a statement produced.
enum class Step { row, done };

// A statement parameter: a 1-based index, or a name with its prefix (":id",
// "@id" or "$id", as written in the SQL).
// Implicit, so that calls read bind_int64(1, v) and bind_int64(":id", v).
class Param {
 public:
  Param(int index) : index_(index) {}
  Param(const char* name) : name_(name) {}
  Param(std::string_view name) : name_(name) {}
  Param(const std::string& name) : name_(name) {}

  // Zero for a named parameter.
  int index() const { return index_; }
  // Empty for an indexed parameter.
  const std::string& name() const { return name_; }

 private:
  int index_ = 0;
  std::string name_;
};

class Statement;
class Transaction;

// One open database file.
//
// States: open (usable) -> broken, entered when a rollback fails; broken is
// final. Independently, while a Transaction is alive it is open or aborted (see
// the top of this file).
class Connection {
 public:
  // Opens `path`, keys it when options.key is set, proves the key (or, without
  // one, that the file is a plain database) by reading the schema, sets the busy
  // timeout, turns foreign keys on and loads sqlite-vec. Any failure closes the
  // file and returns the library's message: a wrong key or an encrypted file
  // opened without a key gives "file is not a database".
  static Result<Connection> open(const std::filesystem::path& path, const Options& options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs every statement of `sql` in order, discarding rows; stops at the first
  // failure (earlier statements keep their effect).
  Status exec(std::string_view sql);

  // Compiles exactly one statement; text after it other than whitespace and
  // comments is an error.
  Result<Statement> prepare(std::string_view sql);

  // Starts a transaction guarded by the returned object, which rolls back when
  // it is destroyed without commit().
  Result<Transaction> begin(TransactionKind kind = TransactionKind::deferred);

  // The rowid of the last successful INSERT on this connection (0 if none).
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE that finished.
  std::int64_t changes() const;

  bool is_broken() const;

 private:
  friend class ReadGuard;
  friend class Fts5Tokenizer;
  explicit Connection(std::shared_ptr<detail::ConnectionState> state);
  std::shared_ptr<detail::ConnectionState> state_;
};

// A compiled statement. Bind, then step() until Step::done (or use
// for_each_row); reset() rewinds it for another run with the same or new
// bindings. Column accessors read the current row and may only be called after
// step() returned Step::row; columns are numbered from 0.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Binding fails for an unknown name or an index out of range. Text and blob
  // bytes are copied.
  Status bind_null(const Param& param);
  Status bind_int64(const Param& param, std::int64_t value);
  Status bind_double(const Param& param, double value);
  Status bind_text(const Param& param, std::string_view value);
  // As bind_text, but the statement reads `value` where it lies: the bytes must
  // stay alive and unchanged until the parameter is bound again or the
  // statement is destroyed. For a statement run many times over rows the
  // caller holds, which then skips a copy per value.
  Status bind_text_borrowed(const Param& param, std::string_view value);
  Status bind_blob(const Param& param, std::span<const std::uint8_t> value);
  Status bind_blob(const Param& param, std::span<const std::byte> value);
  // Sets every parameter back to NULL.
  void clear_bindings();

  // Runs to the next row. After an error the statement is rewound, as by
  // reset().
  Result<Step> step();
  // Rewinds to before the first row; bindings are kept.
  void reset();

  // Steps through every remaining row, calling `on_row` with this statement
  // positioned on it; stops at the first error, from the library or from
  // `on_row`, and returns it. The statement is rewound afterwards.
  Status for_each_row(const std::function<Status(const Statement& row)>& on_row);

  // Whether running the statement cannot change the database file
  // (sqlite3_stmt_readonly).
  bool is_read_only() const;
  // How many parameters the statement declares.
  int parameter_count() const;

  int column_count() const;
  std::string column_name(int column) const;
  // Ask the type before reading the value: reading converts it.
  ColumnType column_type(int column) const;
  bool is_null(int column) const;
  // Values convert as SQLite converts them (NULL reads as 0, 0.0 or empty).
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  std::vector<std::uint8_t> column_blob(int column) const;

 private:
  friend class Connection;
  explicit Statement(std::unique_ptr<detail::StatementState> state);
  std::unique_ptr<detail::StatementState> state_;
};

// Guard of one transaction: commit() makes it durable; destroying the guard (or
// rollback()) without a commit rolls it back. One guard per connection at a
// time. States: active -> committed | rolled back (by the guard or, aborted, by
// the library).
class Transaction {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // COMMIT. If it fails while the transaction is still open (another
  // connection's lock outlasted the busy timeout) the guard stays active, so
  // commit() can be retried or the guard left to roll back. Committing an
  // aborted transaction fails with "transaction rolled back: " and the
  // library's message for the failure that aborted it.
  Status commit();
  // ROLLBACK. A failure here leaves the connection broken.
  Status rollback();

 private:
  friend class Connection;
  explicit Transaction(std::shared_ptr<detail::ConnectionState> state);
  std::shared_ptr<detail::ConnectionState> state_;  // empty once finished
};

}  // namespace platform::sqlite
