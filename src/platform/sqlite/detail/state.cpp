/*
 * Decides whether a connection may still run statements, and in debug builds checks that a
 * caller-confined one is not used by two threads at once. A transaction that the library has ended
 * while its guard was active becomes aborted, which blocks statements, as a broken connection does
 * for good.
 */
#include "platform/sqlite/detail/state.h"

#ifndef NDEBUG
#include <cstdio>
#include <cstdlib>
#endif

namespace platform::sqlite::detail {

Status ConnectionState::check_usable() const {
  if (!broken_reason.empty()) return error(broken_reason);
  if (transaction == GuardedTransaction::aborted) return error(abort_reason);
  return {};
}

void ConnectionState::note_outcome(const std::string& failure) {
  // Autocommit is off (0) while a transaction is open, so nonzero under an active guard means the
  // library has already ended it.
  if (transaction != GuardedTransaction::active || sqlite3_get_autocommit(db.get()) == 0) return;
  transaction = GuardedTransaction::aborted;
  abort_reason = failure.empty() ? "transaction ended outside its guard"
                                 : "transaction rolled back: " + failure;
}

void ConnectionState::mark_broken(const std::string& failure) {
  if (broken_reason.empty())
    broken_reason = "connection unusable after a failed rollback: " + failure;
}

#ifndef NDEBUG

ConfinedCall::ConfinedCall(ConnectionState& state) {
  if (!state.caller_confined) return;
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // A failed exchange loads the current holder into expected, so a nested call from the same
  // thread passes.
  if (!state.user.compare_exchange_strong(expected, self) && expected != self) {
    std::fprintf(stderr, "sqlite: a caller-confined connection used by two threads at once\n");
    std::abort();
  }
  ++state.depth;
  state_ = &state;
}

ConfinedCall::~ConfinedCall() {
  if (state_ == nullptr) return;
  // Only the outermost call releases the thread: depth 2 to 1 keeps it, 1 to 0 clears it.
  if (--state_->depth == 0) state_->user.store(std::thread::id{});
}

#endif

StatementState::~StatementState() {
  if (connection == nullptr) return;
  const ConfinedCall call(*connection);
  // Finalized here, while the call mark is still held, not later with the members.
  stmt.reset();
}

}  // namespace platform::sqlite::detail
