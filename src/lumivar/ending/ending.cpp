#include "lumivar/ending/ending.h"

#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "lumivar/ending/compact.h"
#include "lumivar/term/agent_tree.h"
#include "lumivar/term/state.h"
#include "platform/desktop/desktop.h"

namespace lumivar::ending {

namespace {

std::mutex& timing_mutex() {
  static std::mutex mutex;
  return mutex;
}

Timing& timing_in_force() {
  static Timing timing;  // guarded by timing_mutex()
  return timing;
}

// Whether an agent program runs below the tab's process now.
bool runs_agent(LumivarState& state, pid_t pid) {
  return state.with_processes([&](term::ProcessTable& table) {
    if (Status listed = table.refresh_all(); !listed.has_value()) {
      logging::write("lumivar: process list for the meeting end not read: {}", listed.error());
    }
    return tool::agent_in_tree(table, pid).has_value();
  });
}

std::string ended_payload(std::string_view id) {
  std::string out;
  core::json::append_string(out, id);
  return out;
}

// Far beyond any meeting, and small enough that grace plus the quiet cap
// cannot overflow a steady-clock time.
constexpr std::uint64_t longest_grace_ms = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

Timing timing() {
  std::lock_guard lock(timing_mutex());
  return timing_in_force();
}

void set_timing_for_test(const Timing& timing) {
  std::lock_guard lock(timing_mutex());
  timing_in_force() = timing;
}

void meeting_end(std::shared_ptr<LumivarState> state,
                 std::shared_ptr<platform::desktop::Desktop> desktop, std::string id, Instant start,
                 std::chrono::milliseconds grace, std::shared_ptr<term::Session> tab,
                 bool started_with_agent, const Timing& timing) {
  Waited waited = wait_grace(*state, id, start, grace, timing);
  if (waited == Waited::close) waited = wait_quiet(*state, id, start, grace, timing);
  state->end_ending(id);
  switch (waited) {
    case Waited::tab_gone:
      return;
    case Waited::keep:
      if (!started_with_agent) tab->set_origin(std::nullopt);
      logging::write("lumivar: {} kept open, the user typed in it", id);
      return;
    case Waited::close:
      break;
  }
  quit(*state, *tab, timing);
  std::optional<compact::CopyTab> copy = state->take_copy(id);
  lumivar::close(*state, id);
  // A copy that another open tab still continues is compacted when that tab
  // ends: compacting it now would change the chat under the other tab.
  if (copy && !state->continues_copy(copy->session_id)) {
    compact::after_end(state->compactions(), std::move(*copy));
  }
  (void)desktop->emit("lumivar:term-ended", ended_payload(id));
}

Result<Ending> end(std::shared_ptr<LumivarState> state,
                   std::shared_ptr<platform::desktop::Desktop> desktop, std::string id,
                   std::chrono::milliseconds grace) {
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> tab, state->get(id));
  const bool started_with_agent = tab->agent().has_value();
  if (!started_with_agent) {
    const std::optional<pid_t> pid = tab->pid();
    if (!pid || tab->exited() || !runs_agent(*state, *pid)) {
      tab->set_origin(std::nullopt);
      return Ending::kept;
    }
  }
  if (!state->begin_ending(id)) return Ending::closing;
  // Taken before the thread exists: a user who types while it is being
  // started has typed during the grace period.
  const Instant start = std::chrono::steady_clock::now();
  try {
    std::thread([state, desktop = std::move(desktop), id, start, grace, tab = std::move(tab),
                 started_with_agent, timing = timing()]() mutable {
      meeting_end(std::move(state), std::move(desktop), std::move(id), start, grace, std::move(tab),
                  started_with_agent, timing);
    }).detach();
  } catch (const std::system_error& e) {
    // Out of the set again, so that a later request may try once more.
    state->end_ending(id);
    return error(std::string(end_failed_text) + e.what());
  }
  return Ending::closing;
}

boost::asio::awaitable<Result<Ending>> lumivar_term_end(
    std::shared_ptr<LumivarState> state, std::shared_ptr<platform::desktop::Desktop> desktop,
    std::string id, std::uint64_t grace_ms) {
  const std::chrono::milliseconds grace(
      static_cast<std::int64_t>(std::min(grace_ms, longest_grace_ms)));
  auto work = [state = std::move(state), desktop = std::move(desktop), id = std::move(id),
               grace]() mutable {
    return end(std::move(state), std::move(desktop), std::move(id), grace);
  };
  co_return co_await core::async::run_blocking(std::move(work), std::string(end_failed_text));
}

}  // namespace lumivar::ending
