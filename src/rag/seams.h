// What the retrieval store calls of the mode-file and connected-folder
// subsystems, which sit beside it, and of start-up: the mode-file table setup
// that runs on every new store connection, the folder watchers and
// source-snapshot cache that a reset of the store stops and empties, the
// heavy-work start-up gate that every store check releases and init_rag waits
// for, and init_rag's milestones and upkeep. Each is a plain function with a
// harmless default (no tables, nothing to stop, nothing cached, an open gate);
// start-up or the owning subsystem installs the real one.
//
// Threads: the setters may be called from any thread; the calls take a copy of
// the function under a lock and run it outside.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <set>
#include <string>

#include "core/result.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace rag::seams {

// Creates or updates the mode-file tables on the store's new connection.
using InitModeFileTables = std::function<Status(platform::sqlite::Connection& connection)>;
// Stops every connected-folder watcher without waiting for them.
using StopAllWatchers = std::function<void()>;
// Raises the global snapshot generation, empties the snapshot cache and
// returns the mode ids it held.
using DrainSnapshots = std::function<std::set<std::string>()>;
// Announces "source-snapshot-invalidated" for each mode id ("*": every mode).
using EmitInvalidations = std::function<void(const std::set<std::string>& mode_ids)>;
// Releases the start-up heavy-work gate with the trigger `rag_needed`.
using ReleaseHeavyGate = std::function<void()>;
// Completes once the start-up heavy-work gate is released.
using WaitHeavyGate = std::function<boost::asio::awaitable<void>()>;
// Marks a start-up milestone ("init_rag_start", "init_rag_end").
using MarkMilestone = std::function<void(const std::string& name)>;
// init_rag's upkeep once the store is open: the mode-file re-parse sweep, the
// removal of leftover folder-file rows and the folder watchers, in that order.
using AfterInit = std::function<void()>;

void set_init_mode_file_tables(InitModeFileTables fn);
void set_stop_all_watchers(StopAllWatchers fn);
void set_drain_snapshots(DrainSnapshots fn);
void set_emit_invalidations(EmitInvalidations fn);
void set_release_heavy_gate(ReleaseHeavyGate fn);
void set_wait_heavy_gate(WaitHeavyGate fn);
void set_mark_milestone(MarkMilestone fn);
void set_after_init(AfterInit fn);

Status init_mode_file_tables(platform::sqlite::Connection& connection);
void stop_all_watchers();
std::set<std::string> drain_snapshots();
void emit_invalidations(const std::set<std::string>& mode_ids);
void release_heavy_gate();
boost::asio::awaitable<void> wait_heavy_gate();
void mark_milestone(const std::string& name);
void after_init();

}  // namespace rag::seams
