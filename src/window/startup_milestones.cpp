#include "window/startup_milestones.h"

#include <mutex>
#include <utility>

namespace window::startup_milestones {

namespace {

std::mutex hook_mutex;
Hook installed_hook;  // guarded by hook_mutex

}  // namespace

void set_hook(Hook hook) {
  std::lock_guard lock(hook_mutex);
  installed_hook = std::move(hook);
}

void reached(Milestone milestone) {
  Hook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = installed_hook;
  }
  if (hook) hook(milestone);
}

}  // namespace window::startup_milestones
