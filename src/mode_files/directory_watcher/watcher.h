// One watcher per connected folder keeps the folder's stored rows in step with
// the disk while the application runs. Each watcher is a thread
// ("dir-watcher-" and the first 8 characters of the folder id) that receives the
// folder's file-system events (platform::fswatch; dot folders and node_modules
// are not watched, so an ignore file inside node_modules goes unseen), filters
// them (event_filter.h), applies single-file changes in batches after 500 ms of
// quiet, and re-synchronises the whole folder (a reconciliation) after a git
// branch or commit change, an ignore-rule change, a burst of changes, a
// directory created or renamed, a "go.work" change, an event-source error, and
// once at application start (schedule.h has the timing). It records each folder
// file as a "ready" `mode_files` row whose character count is its size in bytes,
// writes the folder statuses "reconciling", "updated", "updated_with_errors"
// and "update_failed", and announces syncs through the links (links.h).
//
// Threads: every function here may be called from any thread; each takes the
// process-wide registry lock for one short operation. A running batch or
// reconciliation is not interrupted by a stop request; a reconciliation notices
// it before its next file and then ends without writing a status.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "mode_files/directory_watcher/channels.h"

namespace mode_files::directory_watcher {

// Starts the folder's watcher unless one is registered; failures are logged.
// `startup` true: the first quiet point reconciles ("startup_check" when the
// stored checkout state equals git's, else "startup_git_change"); false: the
// current checkout state is stored at once.
void start_watcher(const std::string& directory_id, const std::string& folder_path, bool startup);

// Unregisters the folder's watcher and sends it the stop request; nothing when
// none is registered.
void stop_watcher(const std::string& directory_id);

// Starts, with startup true, a watcher for every connected folder that exists
// on disk (git is probed first).
void start_all_watchers();

// Empties the registry and sends every watcher the stop request.
void stop_all_watchers();

// Whether a watcher is registered for the folder.
bool monitor_is_active(const std::string& directory_id);

// The body of a watcher thread; returns when the watcher stops (a stop request,
// the event channel disconnected, or its registry entry gone).
void run_watcher_loop(const std::string& directory_id, const std::filesystem::path& folder,
                      EventChannel& events, const MonitorControl& control, bool startup);

// Test and shutdown seam: waits until no watcher thread is running; answers
// whether that happened within `timeout`.
bool wait_for_watcher_threads(std::chrono::milliseconds timeout);

}  // namespace mode_files::directory_watcher
