// The meeting copies that tabs continue and the registry of running
// compactions of those copies.
//
// A CopyTab says which attached chat a tab continues (recorded when the tab is
// created, taken when it ends). Compactions maps the id of each chat whose
// compaction runs to that run's stop flag: begin() admits at most one run per
// chat id, finish() removes it and wakes the waiters, wait_free() lets a new
// tab wait briefly for a run to end, and stop_all() sets every flag and waits
// for the map to empty (sign-out and exit). A chat id is in the map exactly
// while its compaction runs; compactions of different chats run side by side.
//
// Threads: any. One mutex guards the map and one condition variable is woken by
// finish(); wait_free() and stop_all() block their caller for at most their
// limit. The stop flag is shared with the run, which reads it without the lock.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lumivar/term/connector.h"

namespace lumivar::compact {

// Which attached chat a tab continues.
struct CopyTab {
  std::string directory_id;  // the mode folder whose attachment the tab uses
  std::string session_id;    // the chat the tab continues: the copy, or the chat itself
  std::string folder;        // the tab's working folder
  bool is_private = false;   // the tab is private
  tool::Connector agent;     // the tab's agent program
  friend bool operator==(const CopyTab&, const CopyTab&) = default;
};

// Set to ask a running compaction to stop; it starts false.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

// How long stop_all() waits for the running compactions to finish.
inline constexpr std::chrono::milliseconds stop_wait{2000};

class Compactions {
 public:
  // A new stop flag registered under `session_id`, or null when a compaction
  // of that chat runs already.
  StopFlag begin(const std::string& session_id);
  // Removes `session_id` and wakes every waiter.
  void finish(std::string_view session_id);
  // Waits while a compaction of `session_id` runs, at most `limit` in all;
  // true when none runs (any more).
  bool wait_free(std::string_view session_id, std::chrono::milliseconds limit);
  // Sets every stop flag, then waits while any compaction is registered, at
  // most `limit` in all.
  void stop_all(std::chrono::milliseconds limit = stop_wait);

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<std::string, StopFlag, std::less<>> running_;  // guarded by mutex_
};

}  // namespace lumivar::compact
