// State shared by a connection and the statements and transactions made from
// it. Not synchronized: the public contract is one thread at a time.
#pragma once
#include <memory>
#include <string>

#ifndef NDEBUG
#include <atomic>
#include <thread>
#endif

#include "core/result.h"
#include "platform/sqlite/detail/sqlite_ptr.h"

namespace platform::sqlite::detail {

// Where the connection's guarded transaction stands.
//  none    -> active   Connection::begin
//  active  -> none     Transaction::commit, Transaction::rollback, ~Transaction
//  active  -> aborted  note_outcome, when the library has left the transaction
//  aborted -> none     Transaction::commit, Transaction::rollback, ~Transaction
enum class GuardedTransaction { none, active, aborted };

struct ConnectionState {
  DbPtr db;
#ifndef NDEBUG
  // Set for a connection opened with Confinement::caller: every call then
  // checks that no other thread is inside a call on it (see ConfinedCall).
  bool caller_confined = false;
  // The thread inside a call now (none between calls) and how deeply: a row
  // callback may run further statements on the same thread. `depth` is
  // touched by `user` only.
  std::atomic<std::thread::id> user{};
  int depth = 0;
#endif
  // Non-empty once a rollback failed: the reason every later call is refused.
  // Never cleared; the file must be opened again.
  std::string broken_reason;
  GuardedTransaction transaction = GuardedTransaction::none;
  // Why the library left an aborted transaction; set with `aborted`.
  std::string abort_reason;

  // Succeeds when statements may run: not broken and no aborted transaction.
  Status check_usable() const;

  // Called after every call that may end a transaction (exec, a step that
  // finished or failed). `failure` is the error text of that call, or empty.
  // A guarded transaction that the library no longer has open becomes aborted.
  void note_outcome(const std::string& failure);

  // Marks the connection broken for good.
  void mark_broken(const std::string& failure);
};

// Marks one call on a connection for its length. On a caller-confined
// connection a debug build ends the process when another thread is inside a
// call at the same time (the owner's lock failed to keep it to one thread);
// otherwise, and in release builds, it does nothing.
class ConfinedCall {
 public:
#ifndef NDEBUG
  explicit ConfinedCall(ConnectionState& state);
  ~ConfinedCall();
#else
  explicit ConfinedCall(ConnectionState&) {}
#endif
  ConfinedCall(const ConfinedCall&) = delete;
  ConfinedCall& operator=(const ConfinedCall&) = delete;

#ifndef NDEBUG
 private:
  ConnectionState* state_ = nullptr;
#endif
};

struct StatementState {
  StatementState() = default;
  StatementState(const StatementState&) = delete;
  StatementState& operator=(const StatementState&) = delete;
  // Finalizes the statement as a call on its connection.
  ~StatementState();

  // Declared before `stmt` so the statement is finalized before the connection
  // may close.
  std::shared_ptr<ConnectionState> connection;
  StmtPtr stmt;
  // True while the last step() returned a row (column reads are allowed).
  bool on_row = false;
};

}  // namespace platform::sqlite::detail
