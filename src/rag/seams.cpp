/*
 * Holds replaceable hooks through which this code calls functions installed at run time. Each
 * setter stores into one mutex-guarded table, and each caller copies its hook out under the lock
 * and runs the copy after releasing it. A hook that is not set counts as nothing to do.
 */
#include "rag/seams.h"

#include <mutex>
#include <utility>

namespace rag::seams {
namespace {

struct Table {
  std::mutex mutex;
  InitModeFileTables init_tables;  // guarded by mutex
  StopAllWatchers stop_watchers;   // guarded by mutex
  DrainSnapshots drain;            // guarded by mutex
  EmitInvalidations emit;          // guarded by mutex
  ReleaseHeavyGate release_gate;   // guarded by mutex
  WaitHeavyGate wait_gate;         // guarded by mutex
  MarkMilestone mark;              // guarded by mutex
  AfterInit after;                 // guarded by mutex
};

Table& table() {
  // Allocated once and not destroyed, so hooks can still be looked up while other static objects
  // are being torn down at exit.
  static auto* const instance = new Table();
  return *instance;
}

// Returning a copy lets a hook call a setter without deadlocking on the mutex. It also means that
// a replaced hook may still be running, or about to run, after the setter returns.
template <class F>
F copy_of(F Table::*member) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.*member;
}

template <class F>
void store(F Table::*member, F fn) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.*member = std::move(fn);
}

}  // namespace

void set_init_mode_file_tables(InitModeFileTables fn) { store(&Table::init_tables, std::move(fn)); }
void set_stop_all_watchers(StopAllWatchers fn) { store(&Table::stop_watchers, std::move(fn)); }
void set_drain_snapshots(DrainSnapshots fn) { store(&Table::drain, std::move(fn)); }
void set_emit_invalidations(EmitInvalidations fn) { store(&Table::emit, std::move(fn)); }
void set_release_heavy_gate(ReleaseHeavyGate fn) { store(&Table::release_gate, std::move(fn)); }
void set_wait_heavy_gate(WaitHeavyGate fn) { store(&Table::wait_gate, std::move(fn)); }
void set_mark_milestone(MarkMilestone fn) { store(&Table::mark, std::move(fn)); }
void set_after_init(AfterInit fn) { store(&Table::after, std::move(fn)); }

Status init_mode_file_tables(platform::sqlite::Connection& connection) {
  const InitModeFileTables fn = copy_of(&Table::init_tables);
  // No hook yields a success status, so initialization carries on without these tables.
  if (!fn) return {};
  return fn(connection);
}

void stop_all_watchers() {
  if (const StopAllWatchers fn = copy_of(&Table::stop_watchers)) fn();
}

std::set<std::string> drain_snapshots() {
  if (const DrainSnapshots fn = copy_of(&Table::drain)) return fn();
  return {};
}

void emit_invalidations(const std::set<std::string>& mode_ids) {
  if (const EmitInvalidations fn = copy_of(&Table::emit)) fn(mode_ids);
}

void release_heavy_gate() {
  if (const ReleaseHeavyGate fn = copy_of(&Table::release_gate)) fn();
}

boost::asio::awaitable<void> wait_heavy_gate() {
  // The local copy lives in the coroutine frame, so the hook outlasts any suspension even if it is
  // replaced meanwhile, and no lock is held while waiting.
  if (const WaitHeavyGate fn = copy_of(&Table::wait_gate)) co_await fn();
}

void mark_milestone(const std::string& name) {
  if (const MarkMilestone fn = copy_of(&Table::mark)) fn(name);
}

void after_init() {
  if (const AfterInit fn = copy_of(&Table::after)) fn();
}

}  // namespace rag::seams
