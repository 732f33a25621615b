#include "lumivar/web/follow.h"

#include <system_error>
#include <thread>
#include <utility>

#include "logging/logging.h"
#include "lumivar/web/placement.h"
#include "lumivar/web/tab.h"

namespace lumivar::web {

namespace pd = platform::desktop;

bool follow_tick(pd::Desktop& desktop, std::optional<bool> previous) {
  const bool shown = main_window_shown(desktop);
  if (!previous || *previous != shown) apply(desktop);
  return shown;
}

void follow_bar(pd::Desktop::LoopPoster post, pd::Desktop* desktop) {
  // Touched on the main loop only, by the ticks posted there one after another.
  auto previous = std::make_shared<std::optional<bool>>();
  while (true) {
    std::this_thread::sleep_for(follow_interval);
    // A tick queued through the poster runs only while the Desktop exists.
    const bool posted = post([desktop, previous] { *previous = follow_tick(*desktop, *previous); });
    if (!posted) return;  // the main loop has ended, or the Desktop is gone
  }
}

void watch_main_window(std::weak_ptr<pd::Desktop> desktop) {
  if (const std::shared_ptr<pd::Desktop> d = desktop.lock()) {
    d->watch_window(std::string(main_label), [desktop](pd::WindowChange) {
      if (const std::shared_ptr<pd::Desktop> held = desktop.lock()) apply(*held);
    });
  }
}

void start_follower(std::weak_ptr<pd::Desktop> desktop) {
  watch_main_window(desktop);
  const std::shared_ptr<pd::Desktop> held = desktop.lock();
  if (!held) return;
  try {
    std::thread(follow_bar, held->loop_poster(), held.get()).detach();
  } catch (const std::system_error& e) {
    // Moves and focus changes are still followed; showing and hiding of the main
    // window then wait for the next of those.
    logging::write("lumivar web: follower not started: {}", e.what());
  }
}

}  // namespace lumivar::web
