#include "mode_files/monorepo_monitor/git.h"

#include <mutex>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/monorepo_monitor/captured_run.h"

namespace mode_files::monorepo_monitor {
namespace {

using namespace std::chrono_literals;

constexpr auto kGitLimit = 10s;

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

GitSnapshot read_git_snapshot(const std::filesystem::path& folder) {
  if (!git_available()) return {};
  GitSnapshot snapshot;
  snapshot.commit = git_output(folder, {"rev-parse", "HEAD"});
  snapshot.branch = git_output(folder, {"symbolic-ref", "--short", "-q", "HEAD"});
  snapshot.detached = !snapshot.branch && snapshot.commit;
  return snapshot;
}

}  // namespace mode_files::monorepo_monitor
