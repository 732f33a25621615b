// One headless Claude Code run that compacts a meeting copy, watched until it
// ends, is stopped or runs out of time.
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "lumivar/ending/compact.h"
#include "lumivar/tool/run.h"

extern char** environ;

namespace lumivar::compact {

namespace {

// This process's environment without the variables that would make Claude
// Code believe it runs inside another agent; PATH stays the application's.
std::vector<std::string> compaction_environment() {
  std::vector<std::string> own;
  const char* path = nullptr;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    own.emplace_back(*p);
    if (own.back().starts_with("PATH=")) path = *p + 5;
  }
  std::vector<std::string> entries = tool::run_environment(own, path != nullptr ? path : "");
  if (path == nullptr) entries.pop_back();
  return entries;
}

}  // namespace

std::string run(const CopyTab& tab, const StopFlag& stop, const RunTiming& timing) {
  Result<std::string> program = tool::resolve(tool::Connector{tool::ConnectorKind::claude});
  if (!program.has_value()) return "not started: " + program.error();
  const core::child_process::Command command{
      .program = *program,
      .args = {"-p", "--resume", tab.session_id, "/compact " + std::string(compact_instruction)},
      .env = compaction_environment(),
      .working_dir = std::filesystem::path(tab.folder)};
  // Null standard streams; the child leads its own process group, which a stop
  // or a time-out kills whole (with whatever the program started).
  auto spawned = core::child_process::Child::spawn(command, {});
  if (!spawned) return "not started: " + spawned.error().text;
  core::child_process::Child& child = *spawned;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (std::optional<core::child_process::Exit> exit = child.try_wait()) {
      return "finished (" + exit->text() + ")";
    }
    if (stop->load()) {
      child.kill_group();
      (void)child.wait();
      return "stopped";
    }
    if (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                         started) >= timing.limit) {
      child.kill_group();
      (void)child.wait();
      return "timed out";
    }
    std::this_thread::sleep_for(timing.poll);
  }
}

}  // namespace lumivar::compact
