// Asking the agent program in a tab to exit before the tab is closed, so that
// it ends its chat by itself rather than being killed mid-write.
#include <thread>

#include "logging/logging.h"
#include "lumivar/ending/ending.h"
#include "lumivar/send/screen.h"
#include "lumivar/term/agent_tree.h"
#include "lumivar/term/state.h"

namespace lumivar::ending {

namespace {

// The agent program running below `pid` now, after a refresh of the shared
// process table (its lock held for the refresh and the question).
std::optional<tool::AgentProcess> running_agent(LumivarState& state, pid_t pid) {
  return state.with_processes([&](term::ProcessTable& table) {
    if (Status listed = table.refresh_all(); !listed.has_value()) {
      logging::write("lumivar: process list for the meeting end not read: {}", listed.error());
    }
    return tool::agent_in_tree(table, pid);
  });
}

}  // namespace

void quit(LumivarState& state, term::Session& tab, const Timing& timing) {
  const std::optional<pid_t> pid = tab.pid();
  if (!pid || tab.exited()) return;
  const std::optional<tool::AgentProcess> agent = running_agent(state, *pid);
  if (!agent) return;
  // An agent that asks for a permission shows a menu whose highlighted choice
  // is "Yes": the Enter after the exit command would grant what the user never
  // answered. Such a tab is closed without typing (closing ends its processes).
  if (pending_choice(tab)) {
    logging::write("lumivar: {} asks for a permission; closed without the exit command", tab.id());
    return;
  }
  // Ctrl-U first drops whatever the user left half typed on the prompt line.
  const std::string command = agent->connector.kind == tool::ConnectorKind::claude
                                  ? std::string("\x15/exit")
                                  : std::string("\x15/quit");
  if (Status written = tab.write(command); !written.has_value()) return;
  std::this_thread::sleep_for(timing.enter_pause);
  (void)tab.write("\r");
  const auto deadline = std::chrono::steady_clock::now() + timing.exit_limit;
  for (;;) {
    std::this_thread::sleep_for(timing.poll);
    if (!running_agent(state, *pid)) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
  }
}

}  // namespace lumivar::ending
