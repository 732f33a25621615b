#include "platform/sqlite/read_guard.h"

#include <sqlite3.h>

#include <array>
#include <cassert>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/sqlite/detail/error.h"
#include "platform/sqlite/detail/state.h"

namespace platform::sqlite {

namespace {

// SQL functions a guarded statement may not call: loading code, replacing the
// full-text tokenizer by pointer, and the cipher's own controls.
bool is_denied_function(std::string_view name) {
  static constexpr std::array<std::string_view, 3> denied = {"load_extension", "fts3_tokenizer",
                                                             "fts_tokenizer"};
  for (const std::string_view d : denied) {
    if (name.size() != d.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < d.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != d[i]) same = false;
    }
    if (same) return true;
  }
  return name.size() >= 9 && sqlite3_strnicmp(name.data(), "sqlcipher", 9) == 0;
}

// Allows reading only: anything else (writes, schema changes, pragmas,
// attaching, transactions) is refused when the statement is prepared.
int authorize(void*, int action, const char*, const char* arg2, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // arg2 holds the function's name.
      if (arg2 == nullptr || is_denied_function(arg2)) return SQLITE_DENY;
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

}  // namespace

struct ReadGuard::Impl {
  std::shared_ptr<detail::ConnectionState> connection;
  ReadLimits limits;
  core::clock::MonoTime deadline{};
  std::uint64_t checks = 0;
  StopReason stop = StopReason::none;
  int saved_length_limit = 0;

  // Called by the library every `instructions_per_check` instructions; a
  // non-zero answer interrupts the statement.
  static int on_progress(void* context) {
    auto* self = static_cast<Impl*>(context);
    if (++self->checks > self->limits.max_checks) {
      self->stop = StopReason::work_budget;
      return 1;
    }
    if (self->limits.clock->monotonic_now() >= self->deadline) {
      self->stop = StopReason::deadline;
      return 1;
    }
    return 0;
  }
};

Result<ReadGuard> ReadGuard::install(Connection& connection, const ReadLimits& limits) {
  assert(connection.state_ != nullptr);
  BV_TRY(connection.state_->check_usable());
  sqlite3* db = connection.state_->db.get();

  // Fail closed: the statement runs only when the connection confirms that it
  // refuses writes.
  int rc = sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA query_only", -1, &raw, nullptr);
  if (rc != SQLITE_OK) return error(detail::from_sqlite(rc, db));
  rc = sqlite3_step(raw);
  const bool on = rc == SQLITE_ROW && sqlite3_column_int(raw, 0) == 1;
  sqlite3_finalize(raw);
  if (!on) return error("query-only mode could not be confirmed");

  auto impl = std::make_unique<Impl>();
  impl->connection = connection.state_;
  impl->limits = limits;
  impl->deadline = limits.clock->monotonic_now() + limits.time_limit;
  impl->saved_length_limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits.max_value_bytes);
  sqlite3_set_authorizer(db, &authorize, nullptr);
  sqlite3_progress_handler(db, limits.instructions_per_check, &Impl::on_progress, impl.get());
  return ReadGuard(std::move(impl));
}

ReadGuard::ReadGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ReadGuard::ReadGuard(ReadGuard&&) noexcept = default;

ReadGuard::~ReadGuard() {
  if (impl_ == nullptr) return;
  sqlite3* db = impl_->connection->db.get();
  if (db == nullptr) return;
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, impl_->saved_length_limit);
}

StopReason ReadGuard::stop_reason() const { return impl_->stop; }

}  // namespace platform::sqlite
