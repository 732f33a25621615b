#include "window/detail/startup_milestones.h"

#include "runtime/startup_gate.h"

namespace window::detail::startup_milestones {

void assist_bar_built() { runtime::startup_gate::mark("assist_bar_built"); }

void first_summary_reveal() { runtime::startup_gate::mark("first_summary_reveal"); }

void window_opened() {
  runtime::startup_gate::release_and_log(runtime::startup_gate::Trigger::window_opened);
}

}  // namespace window::detail::startup_milestones
