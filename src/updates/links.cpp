/*
 * Keeps one process-wide set of callbacks behind a mutex, filled from defaults and handed out as
 * copies.
 */
#include "updates/links.h"

#include <mutex>
#include <utility>

namespace updates::links {
namespace {

Links defaults() {
  return {.emit = [](std::string_view, std::string) {},
          .quit = [] {},
          .meeting_busy = [] { return false; }};
}

struct Installed {
  std::mutex mutex;
  Links links = defaults();  // guarded by mutex
};

Installed& installed() {
  // Never destroyed: tasks still running at exit may read the links.
  static auto* cell = new Installed();
  return *cell;
}

}  // namespace

void install(Links links) {
  // Starting from the defaults keeps each function callable: calling an empty std::function would
  // throw std::bad_function_call.
  Links base = defaults();
  if (links.emit) base.emit = std::move(links.emit);
  if (links.quit) base.quit = std::move(links.quit);
  if (links.meeting_busy) base.meeting_busy = std::move(links.meeting_busy);
  Installed& cell = installed();
  std::lock_guard lock(cell.mutex);
  cell.links = std::move(base);
}

// The lock covers just the copy, so a caller runs the functions without it and one of them may
// call install() itself.
Links current() {
  Installed& cell = installed();
  std::lock_guard lock(cell.mutex);
  return cell.links;
}

}  // namespace updates::links
