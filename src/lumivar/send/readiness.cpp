/*
 * Brings an agent program to the point where it takes input, by polling with sleeps between looks.
 * agent_in() finds or starts the program, waits for the tab to accept input, then looks for the
 * program once more; its start mark is what the first two stages measure age from. Process looks
 * go through look_below(), while agent_reacted() relies on the tab's last-output time alone.
 */
#include "lumivar/send/readiness.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <thread>

#include "logging/logging.h"
#include "lumivar/term/state.h"

namespace lumivar {

namespace {

using SteadyClock = std::chrono::steady_clock;

long long whole_ms(SteadyClock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// One look at the tab's process tree with a fresh process table.
struct Look {
  std::optional<tool::AgentProcess> agent;
  bool has_child = false;
};

// Refresh and search share one with_processes() call, so both answers come from the same table.
// Without with_children, has_child stays false and says nothing about the shell.
Result<Look> look_below(LumivarState& state, pid_t root, bool with_children) {
  return state.with_processes([&](term::ProcessTable& table) -> Result<Look> {
    if (Status listed = table.refresh_all(); !listed.has_value()) {
      return std::unexpected(std::move(listed).error());
    }
    Look look;
    look.agent = tool::agent_in_tree(table, root);
    if (with_children) look.has_child = tool::has_children(table, root);
    return look;
  });
}

// Polls until the program is found or its start limits pass.
Result<tool::AgentProcess> wait_for_start(LumivarState& state, pid_t root,
                                          tool::Connector connector, SteadyClock::time_point start,
                                          Look look, const ReadyTiming& timing) {
  while (!look.agent) {
    const auto waited = SteadyClock::now() - start;
    // With the defaults, a shell without a child gives up at 8 s and one with a child at 30 s. The
    // latest look counts: a child that is gone again at 9 s ends the wait.
    if (waited >= timing.start_limit || (waited >= timing.no_child_limit && !look.has_child)) {
      return std::unexpected(
          fmt::format("{} didn't start; see its tab.", tool::display_name(connector)));
    }
    std::this_thread::sleep_for(timing.start_poll);
    Result<Look> again = look_below(state, root, true);
    if (!again.has_value()) return std::unexpected(std::move(again).error());
    look = *again;
  }
  return *look.agent;
}

}  // namespace

Result<tool::AgentProcess> agent_in(LumivarState& state, term::Session& tab,
                                    tool::Connector connector, std::string_view command,
                                    bool launched, const ReadyTiming& timing) {
  const std::optional<pid_t> root = tab.pid();
  if (!root) return std::unexpected(std::string(ended_text));
  auto start = tab.started();
  // A tab that started its program itself is given time before anything is
  // typed into it: the program may still be loading.
  const bool young = launched && SteadyClock::now() - start < timing.start_limit;

  Result<Look> first = look_below(state, *root, true);
  if (!first.has_value()) return std::unexpected(std::move(first).error());
  if (!first->agent) {
    if (!young) {
      // A child that is not an agent would receive the typed command in place of the shell.
      if (first->has_child) return std::unexpected(std::string(other_program_text));
      const std::string line = " " + std::string(command) + "\r";
      if (Status typed = tab.write(line); !typed.has_value()) return std::unexpected(typed.error());
      // The mark moves to the moment of typing. Measured from the creation of an hour-old tab, the
      // start limit would already have passed and the new program would count as settled.
      start = SteadyClock::now();
    }
    Result<tool::AgentProcess> started =
        wait_for_start(state, *root, connector, start, *first, timing);
    if (!started.has_value()) return started;
  }

  const auto since_start = SteadyClock::now() - start;
  const bool settled = since_start >= timing.settled;
  if (!(settled && tab.paste_on())) {
    // settled is fixed before the wait and not worked out again. With the defaults, a program 2 s
    // past its mark gets up to 20 s, one at 10 s with paste off gets 3 s.
    const std::chrono::milliseconds limit = settled ? timing.late_input_limit : timing.input_limit;
    const auto waiting_since = SteadyClock::now();
    while (true) {
      if (tab.paste_on() && tab.quiet_for() >= timing.quiet) break;
      // Running out of time is not an error in itself. Below, only an unsettled program with paste
      // still off is refused; a settled one, or one with paste on that never went quiet, goes on.
      if (SteadyClock::now() - waiting_since >= limit) break;
      std::this_thread::sleep_for(timing.input_poll);
    }
    const bool paste = tab.paste_on();
    logging::write("[LumivarTiming] agent.input_ready tab_age_ms={} paste={} quiet_ms={}",
                   whole_ms(SteadyClock::now() - tab.started()), paste ? "true" : "false",
                   whole_ms(tab.quiet_for()));
    if (!settled && !paste) {
      return std::unexpected(fmt::format("{} is still starting. Send again in a moment.",
                                         tool::display_name(connector)));
    }
  }

  // The program may have exited during the wait, and a message typed then would reach the shell.
  // The fresh look also supplies the process that is returned.
  Result<Look> last = look_below(state, *root, false);
  if (!last.has_value()) return std::unexpected(std::move(last).error());
  if (!last->agent) return std::unexpected(std::string(agent_gone_text));
  return *last->agent;
}

bool agent_reacted(const term::Session& tab, SteadyClock::time_point moment,
                   SteadyClock::duration limit, std::chrono::milliseconds poll) {
  while (true) {
    // Output is checked before the limit, so even a zero limit gets one look. Output stamped
    // exactly at the moment does not count.
    if (tab.last_output() > moment) return true;
    if (SteadyClock::now() - moment >= limit) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace lumivar
