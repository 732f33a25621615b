// The file browser's folder watch: while the browser shows a folder, changes to
// that folder's direct entries (created, deleted, renamed, written, changed
// attributes) are told to every window as "lumivar:fs-changed" with the path
// text the interface sent, so it can reload the listing. Changes deeper down
// are not watched.
//
// There is one watch slot in the process. watch(path) replaces the watch, the
// same text byte for byte keeps it, watch(none) ends it, and a failed call
// leaves the slot as it was. The slot's mutex is held only to compare, take
// out or put in a watch; a watch taken out is dropped (its notifications end)
// after the mutex is released.
//
// Coalescing: the first change of a burst sets a pending flag and starts a
// short-lived thread that waits 300 ms, clears the flag and emits once; changes
// while the flag is set are covered by that emission. A lasting burst thus
// gives one event about every 300 ms. An emission already waiting when the
// watch is replaced or ended still comes, with the old path. A watcher error
// (above all a kernel queue overflow, where events were lost) counts as a
// change: something may have changed unseen.
//
// Threads: watch() blocks (resolves the path, starts or joins the watcher's
// reader thread): run it on the blocking pool. Notifications arrive on the
// watcher's reader thread; emissions run on their own threads. Emission
// failures are logged and otherwise ignored.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"

namespace lumivar::fileops {

inline constexpr std::string_view fs_changed_event = "lumivar:fs-changed";

// Sends "lumivar:fs-changed" with this JSON payload to every window.
using EmitChanged = std::function<Status(std::string payload_json)>;

struct WatchTiming {
  std::chrono::milliseconds delay{300};
  // Waits the delay.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Runs a task on a new thread of its own; empty: a detached thread. Tests
  // keep the tasks and run them when they choose.
  std::function<void(std::function<void()> task)> start_thread;
};

// One watch's coalescing of changes into events (shared by the watch's
// notification handler and the emission threads it starts).
class ChangeCoalescer : public std::enable_shared_from_this<ChangeCoalescer> {
 public:
  ChangeCoalescer(std::string path_text, EmitChanged emit, WatchTiming timing);

  // A change was seen (any thread).
  void notify();
  bool is_pending() const { return pending_.load(); }

 private:
  void emit_after_delay();

  const std::string path_text_;
  const EmitChanged emit_;
  const WatchTiming timing_;
  std::atomic<bool> pending_{false};
};

// fs_watch's body: none ends the watch; a path text starts or keeps one. Errors:
// existing_dir's, or "watch: <error>" when the folder cannot be watched.
Status watch(const std::optional<std::string>& path, EmitChanged emit, WatchTiming timing = {});

// The path text of the current watch, if any (for tests and diagnostics).
std::optional<std::string> watched_path();

}  // namespace lumivar::fileops
