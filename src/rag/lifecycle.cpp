/*
 * Keeps one process-wide record of the uid the store is open for and whether its initialisation
 * finished. The ensure path checks that record, takes the ensure lock, checks again, tears the old
 * store down, initialises, and only then records the uid and the done flag.
 */
#include "rag/lifecycle.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "rag/seams.h"
#include "rag/storage.h"

namespace rag::commands {
namespace {

struct State {
  std::mutex ensure_lock;  // RAG_ENSURE_LOCK
  std::mutex uid_mutex;
  std::optional<std::string> uid;  // guarded by uid_mutex; RAG_DB_UID
  std::atomic<bool> init_done{false};
};

State& state() {
  // Allocated once and never deleted, so the locks stay usable while statics are destroyed at
  // exit.
  static auto* const instance = new State();
  return *instance;
}

// Closes the store; the held key stays for the initialisation that follows.
void reset_store() {
  State& s = state();
  seams::stop_all_watchers();
  std::set<std::string> modes = seams::drain_snapshots();
  // The set is never empty, so an invalidation goes out even when no snapshot was cached.
  modes.insert("*");
  seams::emit_invalidations(modes);
  s.init_done.store(false);
  storage::drop_connection();
  std::lock_guard lock(s.uid_mutex);
  s.uid.reset();
}

}  // namespace

bool rag_ready_for(std::string_view uid) {
  State& s = state();
  {
    std::lock_guard lock(s.uid_mutex);
    if (!s.uid.has_value() || *s.uid != uid) return false;
  }
  return s.init_done.load();
}

void reset_rag_state() {
  reset_store();
  storage::clear_db_key();
}

Status ensure_rag_for_current_user(const db::user_db::host::Host& host) {
  seams::release_heavy_gate();
  BV_ASSIGN_OR_RETURN(const std::string uid, db::user_db::host::signed_in_uid(host));
  if (rag_ready_for(uid)) return {};
  State& s = state();
  std::lock_guard ensure(s.ensure_lock);
  if (rag_ready_for(uid)) return {};
  reset_store();
  // A failure returns with uid empty and init_done false, so the next call tries again.
  BV_TRY(storage::init_rag_system(host));
  {
    std::lock_guard lock(s.uid_mutex);
    s.uid = uid;
  }
  s.init_done.store(true);
  return {};
}

Status ensure_rag_for_current_user() {
  return ensure_rag_for_current_user(*db::user_db::host::process_host());
}

}  // namespace rag::commands
