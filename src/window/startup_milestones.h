// The start-up milestones the window code reaches: the boot main window was
// built, the summary window was first revealed, a window was opened (which
// releases the heavy-work gate). The window code names each milestone here; what
// a milestone does belongs to start-up, which installs it once with set_hook()
// (runtime/application.cpp: the start-up gate's marks and release). Until then,
// and in tests that install nothing, a milestone does nothing.
//
// Threads: set_hook() and reached() may be called from any thread; the hook runs
// on the thread that reached the milestone and must not block.
#pragma once
#include <functional>

namespace window::startup_milestones {

enum class Milestone {
  assist_bar_built,      // "assist_bar_built"
  first_summary_reveal,  // "first_summary_reveal", once per process
  window_opened,         // releases the heavy-work gate with "window_opened"
};

using Hook = std::function<void(Milestone milestone)>;

// Replaces the hook (empty: none).
void set_hook(Hook hook);

// Tells the hook, if any.
void reached(Milestone milestone);

}  // namespace window::startup_milestones
