// The two waits of the meeting-end thread: both look at the tab at once and
// then every poll interval, and differ only in when they give up and close.
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "lumivar/ending/ending.h"
#include "lumivar/term/state.h"

namespace lumivar::ending {

namespace {

// One look at the tab: a final answer, or none to look again later (`tab` is
// then the open tab).
std::optional<Waited> tab_answer(const LumivarState& state, const std::string& id, Instant start,
                                 std::shared_ptr<term::Session>& tab) {
  Result<std::shared_ptr<term::Session>> found = state.get(id);
  if (!found.has_value()) return Waited::tab_gone;
  tab = std::move(*found);
  if (tab->exited()) return Waited::close;
  if (const std::optional<Instant> typed = state.typed_at(id); typed && *typed > start) {
    return Waited::keep;
  }
  return std::nullopt;
}

// Looks until `answer` has one, sleeping `poll` between looks.
template <class F>
Waited poll_until(std::chrono::milliseconds poll, F&& answer) {
  for (;;) {
    if (std::optional<Waited> done = answer()) return *done;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace

Waited wait_grace(const LumivarState& state, const std::string& id, Instant start,
                  std::chrono::milliseconds grace, const Timing& timing) {
  return poll_until(timing.poll, [&]() -> std::optional<Waited> {
    std::shared_ptr<term::Session> tab;
    if (std::optional<Waited> done = tab_answer(state, id, start, tab)) return done;
    if (std::chrono::steady_clock::now() - start >= grace) return Waited::close;
    return std::nullopt;
  });
}

Waited wait_quiet(const LumivarState& state, const std::string& id, Instant start,
                  std::chrono::milliseconds grace, const Timing& timing) {
  return poll_until(timing.poll, [&]() -> std::optional<Waited> {
    std::shared_ptr<term::Session> tab;
    if (std::optional<Waited> done = tab_answer(state, id, start, tab)) return done;
    // Whole seconds of silence: 3 s and more is "more than 2 whole seconds".
    if (tab->quiet_for() >= timing.quiet) return Waited::close;
    if (std::chrono::steady_clock::now() - start >= grace + timing.quiet_cap) {
      return Waited::close;
    }
    return std::nullopt;
  });
}

}  // namespace lumivar::ending
