// What the browser takes from the rest of the process, behind one seam: the
// clock of the new-window rate limit, tasks on the async runtime, the start of
// the main window's follower and the capture-protection switch. The defaults
// are the real ones; tests install their own with set_environment() (and put
// the previous one back).
//
// Threads: any. environment() answers a copy taken under a short lock.
#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "core/clock.h"
#include "platform/desktop/desktop.h"

namespace lumivar::web {

struct Environment {
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Runs `task` on the async runtime after `delay` (0: at once).
  std::function<void(std::chrono::milliseconds delay, std::function<void()> task)> run_later;
  // Starts the follower of the main window (follow.h) for the process.
  std::function<void(std::weak_ptr<platform::desktop::Desktop>)> start_follower;
  // Whether new browser windows are to be protected from screen capture (the
  // assist windows' switch, which start-up installs; by default false).
  std::function<bool()> content_protected;
};

// The installed environment (the real one unless a test replaced it).
Environment environment();
// Installs `env` (its empty members take the real defaults) and answers the
// one it replaces.
Environment set_environment(Environment env);

}  // namespace lumivar::web
