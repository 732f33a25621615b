// Finding the agent program that runs below a tab's process: a search of the
// shared process table for the nearest process, at most 16 levels down, that is
// Claude Code, Codex or Pi, and whether a process has any child at all.
//
// Threads: any, with the table's lock held for the whole call (LumivarState's
// with_processes). The caller refreshes the table for all processes shortly
// before; agent_in_tree then reads the command lines of the processes below
// the root (blocking file I/O), has_children only reads the table.
#pragma once
#include <sys/types.h>

#include <optional>

#include "lumivar/term/connector.h"
#include "lumivar/term/process_table.h"

namespace lumivar::tool {

// How far below a tab's process an agent is looked for: parent steps from the
// process up to the tab's (1 for a direct child). It also bounds each upward
// walk, so a broken or cyclic parent chain cannot loop.
inline constexpr int max_tree_depth = 16;

struct AgentProcess {
  Connector connector;
  pid_t pid = 0;
  friend bool operator==(const AgentProcess&, const AgentProcess&) = default;
};

// The agent program nearest below `root` (the root itself never counts), tried
// as Claude Code, then Codex, then Pi; between equal depths the lower process
// id. Refreshes the candidates' command lines; a candidate that has ended by
// then is skipped. None when no process below the root is an agent.
std::optional<AgentProcess> agent_in_tree(term::ProcessTable& table, pid_t root);

// Whether some process in the table has `pid` as its parent (a console host,
// "conhost.exe" in any ASCII case, does not count).
bool has_children(const term::ProcessTable& table, pid_t pid);

}  // namespace lumivar::tool
