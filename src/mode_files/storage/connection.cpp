#include "mode_files/storage/connection.h"

#include <fmt/format.h>

#include <utility>

#include "rag/lifecycle.h"

namespace mode_files::storage {
namespace {

thread_local const JobTicket* current_job = nullptr;
thread_local bool never_open = false;

}  // namespace

// current_job points into this object, so it must stay in place while it lives. Nested scopes have
// to end in reverse order, each bringing back the ticket it found.
JobScope::JobScope(JobTicket ticket) : previous_(current_job), ticket_(ticket) {
  current_job = &ticket_;
}

JobScope::~JobScope() { current_job = previous_; }

NoOpenScope::NoOpenScope() : previous_(never_open) { never_open = true; }

NoOpenScope::~NoOpenScope() { never_open = previous_; }

Result<Guard> lock_conn() {
  bool empty = false;
  {
    // The probe's lock ends with this block, so this thread does not hold it while the store is
    // being opened.
    Guard probe = rag::storage::lock_connection();
    empty = probe.get() == nullptr;
  }
  if (empty) {
    // A job's store is gone: whatever opens now belongs to a later session.
    if (current_job != nullptr) return error(std::string(session_changed_text));
    if (never_open) return error(std::string(not_initialized_text));
    BV_TRY(rag::commands::ensure_rag_for_current_user());
  }
  // The store may have been closed or replaced since the probe, so both conditions are tested
  // again under the lock the caller receives.
  Guard guard = rag::storage::lock_connection();
  if (guard.get() == nullptr) {
    return error(std::string(current_job != nullptr ? session_changed_text : not_initialized_text));
  }
  // A job begun at generation 4 is refused when the guard reports 5, even though a connection is
  // open.
  if (current_job != nullptr && guard.generation() != current_job->generation) {
    return error(std::string(session_changed_text));
  }
  return guard;
}

Result<JobTicket> begin_job() {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  return JobTicket{.generation = guard.generation()};
}

Status set_synchronous_normal() {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  if (Status done = guard.get()->exec("PRAGMA synchronous=NORMAL;"); !done.has_value()) {
    return error(fmt::format("set synchronous=NORMAL: {}", done.error()));
  }
  return {};
}

Status wal_checkpoint() {
  BV_ASSIGN_OR_RETURN(Guard guard, lock_conn());
  if (Status done = guard.get()->exec("PRAGMA wal_checkpoint(TRUNCATE)"); !done.has_value()) {
    return error(fmt::format("WAL checkpoint: {}", done.error()));
  }
  return {};
}

}  // namespace mode_files::storage
