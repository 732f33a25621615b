#include "mode_files/monorepo_monitor/git.h"

#include <mutex>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/monorepo_monitor/captured_run.h"

namespace mode_files::monorepo_monitor {
namespace {

using namespace std::chrono_literals;

constexpr auto kGitLimit = 10s;
// Rounds of reading the branch between two commits before the last one stands.
constexpr int kSnapshotReads = 3;

}  // namespace

bool probe_git(const std::string& program) {
  const auto run = run_captured({program, "--version"}, kGitLimit);
  return run && run->exited && run->exit_status == 0;
}

bool git_available() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    available = probe_git("git");
    if (!available) {
      logging::write(
          "[DirectoryMonitor] WARN git was not found: branch and commit changes are not tracked "
          "for connected directories (file changes still are)");
    }
  });
  return available;
}

std::optional<std::string> git_output(const std::filesystem::path& folder,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", folder.native()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = run_captured(argv, kGitLimit);
  if (!run || !run->exited || run->exit_status != 0) return std::nullopt;
  if (!core::utf8::is_valid(run->output)) return std::nullopt;
  // Unicode white space at both ends; git's output is ASCII around its values.
  const std::string_view trimmed = core::utf8::trim_white_space(run->output);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

GitSnapshot read_git_snapshot_with(const GitRun& run) {
  // The branch and the commit come from two runs, and a checkout may land between
  // them: the new branch with the old commit would then be taken, at the next read,
  // for a commit made on that branch. So the commit is read on both sides of the
  // branch; while the two differ, the branch and the commit are read again.
  GitSnapshot snapshot;
  snapshot.commit = run({"rev-parse", "HEAD"});
  for (int attempt = 1;; ++attempt) {
    snapshot.branch = run({"symbolic-ref", "--short", "-q", "HEAD"});
    auto again = run({"rev-parse", "HEAD"});
    const bool settled = again == snapshot.commit;
    snapshot.commit = std::move(again);
    if (settled || attempt == kSnapshotReads) break;
  }
  snapshot.detached = !snapshot.branch && snapshot.commit;
  return snapshot;
}

GitSnapshot read_git_snapshot(const std::filesystem::path& folder) {
  if (!git_available()) return {};
  return read_git_snapshot_with(
      [&folder](const std::vector<std::string>& args) { return git_output(folder, args); });
}

}  // namespace mode_files::monorepo_monitor
