/*
 * Ends a transaction through commit(), rollback() or the destructor, where a non-null state_ means
 * that it still needs an outcome. A commit that fails while SQLite keeps the transaction open
 * leaves state_ set, so the caller can try again or roll back, and the destructor still undoes it.
 * Wherever state_ is given up, the connection's transaction mark is reset too.
 */
#include <utility>

#include "platform/sqlite/detail/error.h"
#include "platform/sqlite/detail/sqlite_ptr.h"
#include "platform/sqlite/detail/state.h"
#include "platform/sqlite/sqlite.h"

namespace platform::sqlite {

using detail::GuardedTransaction;

Transaction::Transaction(std::shared_ptr<detail::ConnectionState> state)
    : state_(std::move(state)) {}

Transaction::Transaction(Transaction&& other) noexcept : state_(std::move(other.state_)) {}

Transaction::~Transaction() {
  // A failure has already left the connection broken; nobody is left to tell.
  if (state_ != nullptr) (void)rollback();
}

Status Transaction::commit() {
  if (state_ == nullptr) return error("transaction already finished");
  detail::ConnectionState& connection = *state_;
  const detail::ConfinedCall call(connection);
  if (Status usable = connection.check_usable(); !usable.has_value()) {
    connection.transaction = GuardedTransaction::none;
    state_.reset();
    return usable;
  }
  sqlite3* db = connection.db.get();
  const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    connection.transaction = GuardedTransaction::none;
    state_.reset();
    return {};
  }
  std::string failure = detail::from_sqlite(rc, db);
  // Autocommit is off while a transaction is open. A zero here, as after SQLITE_BUSY, therefore
  // keeps state_ and the mark in place for another commit() or a rollback().
  if (sqlite3_get_autocommit(db) != 0) {
    // The library rolled back as part of the failure: nothing is left to guard.
    connection.transaction = GuardedTransaction::none;
    state_.reset();
  }
  return error(std::move(failure));
}

Status Transaction::rollback() {
  if (state_ == nullptr) return error("transaction already finished");
  // Taking state_ out first makes any later call report an already finished transaction. The local
  // pointer is declared before `call`, so the connection outlives it.
  const std::shared_ptr<detail::ConnectionState> state = std::move(state_);
  detail::ConnectionState& connection = *state;
  const detail::ConfinedCall call(connection);
  const bool aborted = connection.transaction == GuardedTransaction::aborted;
  connection.transaction = GuardedTransaction::none;
  if (!connection.broken_reason.empty()) return error(connection.broken_reason);
  sqlite3* db = connection.db.get();
  // An aborted transaction, or one COMMIT already ended, has nothing to undo.
  if (aborted || sqlite3_get_autocommit(db) != 0) return {};
  const int rc = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return {};
  std::string failure = detail::from_sqlite(rc, db);
  // After a failed ROLLBACK later statements could land in the old transaction, so the connection
  // is marked broken.
  connection.mark_broken(failure);
  return error(std::move(failure));
}

}  // namespace platform::sqlite
