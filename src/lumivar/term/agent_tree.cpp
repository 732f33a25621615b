/*
 * Searches the process table for an agent program below a given process. agent_in_tree() walks up
 * the parent links from each process to collect those below the root, refreshes only these, then
 * tests each with connector_of() and keeps the shallowest match. has_children() is a single pass
 * that leaves the table unchanged.
 */
#include "lumivar/term/agent_tree.h"

#include <string>
#include <vector>

#include "core/text_case.h"
#include "core/utf8.h"

namespace lumivar::tool {

namespace {

// A process below the root and its depth.
struct Candidate {
  pid_t pid = 0;
  int depth = 0;
};

// How many parent steps lead from `start` up to `root`, or none when the chain
// ends, leaves the table or takes more than max_tree_depth steps.
std::optional<int> depth_below(const term::ProcessTable& table, pid_t start, pid_t root) {
  pid_t current = start;
  // A direct child returns 1 and a grandchild 2. A cycle that misses the root runs out of steps
  // and gives none.
  for (int step = 1; step <= max_tree_depth; ++step) {
    const term::Process* process = table.find(current);
    if (process == nullptr || !process->parent) return std::nullopt;
    current = *process->parent;
    if (current == root) return step;
  }
  return std::nullopt;
}

std::optional<Connector> connector_of(const term::Process& process) {
  std::vector<std::string> arguments;
  arguments.reserve(process.arguments.size());
  for (const std::string& argument : process.arguments) {
    arguments.push_back(core::utf8::to_valid(argument));
  }
  const std::string name = core::utf8::to_valid(process.name);
  for (const ConnectorKind kind :
       {ConnectorKind::claude, ConnectorKind::codex, ConnectorKind::pi}) {
    if (is(Connector{kind}, name, arguments)) return Connector{kind};
  }
  return std::nullopt;
}

}  // namespace

std::optional<AgentProcess> agent_in_tree(term::ProcessTable& table, pid_t root) {
  std::vector<Candidate> candidates;
  for (const auto& [pid, process] : table.processes()) {
    // Without this, a parent cycle through the root would make the root its own descendant.
    if (pid == root) continue;
    if (const std::optional<int> depth = depth_below(table, pid, root)) {
      candidates.push_back({pid, *depth});
    }
  }
  if (candidates.empty()) return std::nullopt;

  // Only the few processes below the root have their command lines read.
  std::vector<pid_t> pids;
  pids.reserve(candidates.size());
  for (const Candidate& candidate : candidates) pids.push_back(candidate.pid);
  table.refresh(pids);

  std::optional<AgentProcess> nearest;
  int nearest_depth = 0;
  for (const Candidate& candidate : candidates) {
    const term::Process* process = table.find(candidate.pid);
    // Looked up again by pid because the refresh may have dropped the process or marked it ended.
    if (process == nullptr || process->ended) continue;
    const std::optional<Connector> connector = connector_of(*process);
    if (!connector) continue;
    // The strict "<" keeps the first match among equals: after a match at depth 3, one at depth 2
    // replaces it and another at depth 3 does not.
    if (!nearest || candidate.depth < nearest_depth) {
      nearest = AgentProcess{*connector, candidate.pid};
      nearest_depth = candidate.depth;
    }
  }
  return nearest;
}

bool has_children(const term::ProcessTable& table, pid_t pid) {
  for (const auto& [id, process] : table.processes()) {
    // A process with no recorded parent compares unequal to every pid, so it is skipped too.
    if (process.ended || process.parent != pid) continue;
    if (!core::text::equal_ignoring_ascii_case(core::utf8::to_valid(process.name), "conhost.exe")) {
      return true;
    }
  }
  return false;
}

}  // namespace lumivar::tool
