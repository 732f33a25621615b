#include "platform/sqlite/detail/state.h"

namespace platform::sqlite::detail {

Status ConnectionState::check_usable() const {
  if (!broken_reason.empty()) return error(broken_reason);
  if (transaction == GuardedTransaction::aborted) return error(abort_reason);
  return {};
}

void ConnectionState::note_outcome(const std::string& failure) {
  if (transaction != GuardedTransaction::active || sqlite3_get_autocommit(db.get()) == 0) return;
  transaction = GuardedTransaction::aborted;
  abort_reason = failure.empty() ? "transaction ended outside its guard"
                                 : "transaction rolled back: " + failure;
}

void ConnectionState::mark_broken(const std::string& failure) {
  if (broken_reason.empty())
    broken_reason = "connection unusable after a failed rollback: " + failure;
}

}  // namespace platform::sqlite::detail
