// git for the connected folders: whether it can be used on this machine (probed
// once per process with "git --version"), one git command's trimmed output in a
// folder, and the folder's checkout state. Every git run has a 10 s limit, never
// prompts, takes no optional locks and reads nothing from standard input; a
// failed, refused, timed-out or empty run reads as an absent value, never as an
// error. Blocking: call from a watcher or worker thread.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mode_files/monorepo_monitor/git_snapshot.h"

namespace mode_files::monorepo_monitor {

// Whether git can be used; the first call runs the probe (and logs when git is
// missing), concurrent first callers wait for it, later calls read the value.
bool git_available();

// The probe itself, for a given program: whether "<program> --version" runs and
// exits with 0.
bool probe_git(const std::string& program);

// The output of "git -C <folder> <args>" with white space removed at both ends;
// nothing when git cannot be started, fails, times out, prints something that is
// not UTF-8 or prints only white space.
std::optional<std::string> git_output(const std::filesystem::path& folder,
                                      const std::vector<std::string>& args);

// The folder's branch (symbolic-ref --short -q HEAD), commit (rev-parse HEAD)
// and detached flag (a commit but no branch); all absent when git is unavailable.
// The commit is read before and after the branch, and all of it again (up to three
// rounds, the last standing) when a checkout between the runs changed it.
GitSnapshot read_git_snapshot(const std::filesystem::path& folder);

// One git run's trimmed output, as git_output answers it for a folder.
using GitRun = std::function<std::optional<std::string>(const std::vector<std::string>& args)>;

// read_git_snapshot over the given runs (its body, for tests).
GitSnapshot read_git_snapshot_with(const GitRun& run);

}  // namespace mode_files::monorepo_monitor
