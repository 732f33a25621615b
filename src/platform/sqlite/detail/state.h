// State shared by a connection and the statements and transactions made from
// it. Not synchronized: the public contract is one thread at a time.
#pragma once
#include <memory>
#include <string>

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

struct StatementState {
  // Declared before `stmt` so the statement is finalized before the connection
  // may close.
  std::shared_ptr<ConnectionState> connection;
  StmtPtr stmt;
  // True while the last step() returned a row (column reads are allowed).
  bool on_row = false;
};

}  // namespace platform::sqlite::detail
