// The in-app browser's one process-wide state: the page area and visibility the
// interface reported, the open tabs, the front tab, the label counter and the
// new-window rate limit. One mutex guards it; it is held only to read or change
// fields, never across a window operation, an announcement or a placement.
//
// Threads: any. Blocks only on the mutex.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "lumivar/web/tab.h"

namespace lumivar::web {

// The page area in the main window's content area, in logical points.
struct PageArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const PageArea&, const PageArea&) = default;
};

struct BrowserState {
  std::optional<PageArea> layout;  // none until the interface reports one
  bool visible = false;            // whether the interface wants the pages shown
  std::vector<WebTab> tabs;        // open tabs in opening order; never `closed`, never `front`
  std::deque<core::clock::MonoTime> window_requests;  // admitted new-window requests
  std::optional<std::string> front;                   // the tab whose page is shown
  std::uint64_t counter = 0;  // the last label number used by a tab or pop-up
  bool following = false;     // the main window's follower has been started
};

// The state behind its lock.
class StateCell {
 public:
  // Runs `f(state)` under the lock and answers what it answers.
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }

 private:
  std::mutex mutex_;
  BrowserState state_;  // guarded by mutex_
};

namespace state {

// The process's one browser state, created on first use.
StateCell& STATE();

}  // namespace state

}  // namespace lumivar::web
