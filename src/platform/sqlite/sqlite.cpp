#include "platform/sqlite/sqlite.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <system_error>
#include <utility>

#include "core/file_modes.h"
#include "core/paths.h"
#include "platform/sqlite/detail/error.h"
#include "platform/sqlite/detail/sqlite_ptr.h"
#include "platform/sqlite/detail/state.h"

namespace platform::sqlite {
namespace {

// sqlite-vec's entry point; naming it spares the library's guess from the file name.
constexpr const char* vec0_entry_point = "sqlite3_vec_init";

// The schema read that proves a key: with a wrong key (or an encrypted file
// opened without one) page 1 does not decrypt to a database header and the
// library answers SQLITE_NOTADB, "file is not a database".
constexpr const char* key_check_sql = "SELECT count(*) FROM sqlite_master";

bool names_a_file(const std::filesystem::path& path) { return !path.empty() && path != ":memory:"; }

// The library creates new files with mode 0644; creating the file first with
// 0600 makes the database, and the journals that copy its mode, private. A
// failure here is left for the open to report in the library's words.
void create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, core::private_file_mode);
  if (fd >= 0) ::close(fd);
}

int mode_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::create_or_open:
      return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case OpenMode::open_existing:
      return SQLITE_OPEN_READWRITE;
    case OpenMode::read_only:
      return SQLITE_OPEN_READONLY;
  }
  return SQLITE_OPEN_READONLY;
}

int open_flags(const Options& options) {
  const int threading = options.confinement == Confinement::caller ? SQLITE_OPEN_NOMUTEX : 0;
  return mode_flags(options.mode) | threading;
}

Status apply_raw_key(sqlite3* db, const RawKey& key) {
  // SQLCipher's raw-key notation: x'<64 hex digits>' is used as the cipher key
  // itself, without the passphrase derivation. Written in place into one buffer
  // that is wiped afterwards, so no copy of the key is left behind in freed memory.
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text(2 + 2 * key.size() + 1, '\'');
  text[0] = 'x';
  for (std::size_t i = 0; i < key.size(); ++i) {
    text[2 + 2 * i] = digits[key[i] >> 4];
    text[3 + 2 * i] = digits[key[i] & 0x0F];
  }
  const int rc = sqlite3_key(db, text.data(), static_cast<int>(text.size()));
  explicit_bzero(text.data(), text.size());
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  return {};
}

Status exec_on(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  return {};
}

// Loads sqlite-vec through the C interface only. Loading stays off for SQL
// throughout, and is switched off for C again afterwards, so neither SQL text nor
// a later caller can bring other libraries into the process.
Status load_vec0(sqlite3* db, const std::filesystem::path& library) {
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  char* raw_message = nullptr;
  rc = sqlite3_load_extension(db, library.c_str(), vec0_entry_point, &raw_message);
  const detail::SqliteText message(raw_message);
  const int off_rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db, message.get()));
  if (off_rc != SQLITE_OK) return error(detail::from_sqlite(off_rc, db));
  return {};
}

}  // namespace

std::filesystem::path vec0_library_for(const std::filesystem::path& exe) {
  return core::paths::shipped_resource(exe, std::filesystem::path("sqlite-vec") / "vec0.so")
      .value_or(std::filesystem::path(BRISVALE_VEC0_LIBRARY));
}

std::filesystem::path default_vec0_library() {
  static const std::filesystem::path library = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(BRISVALE_VEC0_LIBRARY) : vec0_library_for(exe);
  }();
  return library;
}

Result<Connection> Connection::open(const std::filesystem::path& path, const Options& options) {
  if (options.mode == OpenMode::create_or_open && names_a_file(path)) create_private_file(path);

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, open_flags(options), nullptr);
  detail::DbPtr db(raw);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db.get()));

  if (options.key.has_value()) BV_TRY(apply_raw_key(db.get(), *options.key));
  // Set before the key check: its read must wait out another connection's
  // commit like any other statement.
  const auto busy_ms =
      std::clamp<std::chrono::milliseconds::rep>(options.busy_timeout.count(), 0, INT_MAX);
  const int busy_rc = sqlite3_busy_timeout(db.get(), static_cast<int>(busy_ms));
  if (busy_rc != SQLITE_OK) return error(detail::from_sqlite(busy_rc, db.get()));
  BV_TRY(exec_on(db.get(), key_check_sql));
  BV_TRY(exec_on(db.get(), "PRAGMA foreign_keys = ON"));
  BV_TRY(load_vec0(db.get(), options.vec0_library));

  auto state = std::make_shared<detail::ConnectionState>();
  state->db = std::move(db);
#ifndef NDEBUG
  state->caller_confined = options.confinement == Confinement::caller;
#endif
  return Connection(std::move(state));
}

Connection::Connection(std::shared_ptr<detail::ConnectionState> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Status Connection::exec(std::string_view sql) {
  assert(state_ != nullptr);
  const detail::ConfinedCall call(*state_);
  BV_TRY(state_->check_usable());
  const std::string text(sql);  // sqlite3_exec needs the terminating NUL
  const int rc = sqlite3_exec(state_->db.get(), text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    std::string failure = detail::from_sqlite(rc, state_->db.get());
    state_->note_outcome(failure);
    return error(std::move(failure));
  }
  state_->note_outcome({});
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  assert(state_ != nullptr);
  const detail::ConfinedCall call(*state_);
  BV_TRY(state_->check_usable());
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return error("SQL text too long");
  sqlite3* db = state_->db.get();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  detail::StmtPtr stmt(raw);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  if (stmt == nullptr) return error("no SQL statement to prepare");

  // Whatever follows must compile to nothing (whitespace and comments only).
  const auto rest_size = static_cast<int>(sql.size() - static_cast<std::size_t>(tail - sql.data()));
  if (rest_size > 0) {
    sqlite3_stmt* raw_rest = nullptr;
    rc = sqlite3_prepare_v2(db, tail, rest_size, &raw_rest, nullptr);
    const detail::StmtPtr rest(raw_rest);
    if (rc != SQLITE_OK || rest != nullptr) return error("more than one SQL statement to prepare");
  }

  auto state = std::make_unique<detail::StatementState>();
  state->connection = state_;
  state->stmt = std::move(stmt);
  return Statement(std::move(state));
}

Result<Transaction> Connection::begin(TransactionKind kind) {
  assert(state_ != nullptr);
  BV_TRY(exec(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN"));
  state_->transaction = detail::GuardedTransaction::active;
  return Transaction(state_);
}

std::int64_t Connection::last_insert_rowid() const {
  assert(state_ != nullptr);
  const detail::ConfinedCall call(*state_);
  return sqlite3_last_insert_rowid(state_->db.get());
}

std::int64_t Connection::changes() const {
  assert(state_ != nullptr);
  const detail::ConfinedCall call(*state_);
  return sqlite3_changes64(state_->db.get());
}

bool Connection::is_broken() const {
  assert(state_ != nullptr);
  return !state_->broken_reason.empty();
}

}  // namespace platform::sqlite
