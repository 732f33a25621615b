// The platform checks of start-up, as log lines only: they tell a developer
// reading the detailed log what the system is and whether screen capture can see
// other programs' windows (X11: yes; a Wayland session: only those of X11
// programs). Nothing depends on them and they never stop start-up.
//
// Pure functions of the environment and the kernel's identification; any thread.
#pragma once
#include <string>
#include <vector>

#include "core/env.h"

namespace runtime::platform_checks {

struct System {
  std::string name;     // "Linux"
  std::string release;  // "6.1.0-18-amd64"
};

// The running kernel's name and release (uname); empty texts when unknown.
System current_system();

// The lines to log, in order.
std::vector<std::string> lines(const System& system, const core::env::Env& env);

}  // namespace runtime::platform_checks
