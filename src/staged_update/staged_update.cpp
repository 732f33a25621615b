/*
 * Runs the finishing process from its arguments to its exit code. finish_from_args() checks the
 * arguments, finish() does the work, and a failure of that work is turned into a note and an exit
 * code. finish() derives all folders from the executable's path, waits, clears the old backup,
 * swaps the files and, if asked, watches the new version start. That order matters: the backup
 * must be empty before the swap fills it, and must survive the watch because a failed start is
 * undone from it.
 */
#include "staged_update/staged_update.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>
#include <thread>
#include <utility>

#include "core/atomic_file.h"
#include "core/utf8.h"
#include "staged_update/detail/watch.h"

namespace staged_update {
namespace fs = std::filesystem;
namespace {

// Digits with an optional leading '+', fitting an unsigned 32-bit integer.
bool is_u32_text(std::string_view text) {
  // std::from_chars() does not accept a leading plus, so one is removed first: "+7" passes, while
  // "++7", "-7", "7a" and "4294967296" fail.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  // Looks at the entry itself and does not follow links, so a dangling link still counts as
  // present and gets cleared.
  const fs::file_type type = fs::symlink_status(path, ec).type();
  return type != fs::file_type::not_found && type != fs::file_type::none;
}

// The staged version's folder, the installation folder and the backup folder
// of a staged executable, or why `exe` is not one.
struct Places {
  fs::path staged;
  fs::path install;
  fs::path backup;
};

Result<Places> places_of(const std::optional<fs::path>& exe) {
  if (!exe || exe->parent_path().empty()) return error("no stage folder");
  // For /opt/app/_update/1.2/app, `staged` is /opt/app/_update/1.2, `stage` is /opt/app/_update,
  // the installation is /opt/app and the backup is /opt/app/_update/previous.
  const fs::path staged = exe->parent_path();
  const fs::path stage = staged.parent_path();
  std::error_code ec;
  // A staged version named like the backup would be deleted before it is moved.
  if (stage.filename() != stage_folder_name || staged.filename() == backup_folder_name ||
      !fs::is_directory(stage, ec) || !stage.has_parent_path() || stage.parent_path() == stage) {
    return error("not run from a stage folder");
  }
  return Places{staged, stage.parent_path(), stage / backup_folder_name};
}

}  // namespace

std::optional<fs::path> running_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> install_dir() {
  const std::optional<fs::path> exe = running_exe();
  if (!exe || exe->parent_path().empty()) return std::nullopt;
  return exe->parent_path();
}

std::string exe_name(const std::optional<fs::path>& exe) {
  if (!exe || exe->filename().empty()) return std::string(fallback_exe_name);
  return core::utf8::to_valid(exe->filename().native());
}

std::string exe_name() { return exe_name(running_exe()); }

void write_note(const fs::path& exe, std::string_view text) {
  const fs::path folder = exe.parent_path().parent_path();
  // The parent of the root is the root itself, so equal paths mean there are not two levels above
  // the executable.
  if (folder.empty() || folder == exe.parent_path()) return;
  (void)core::atomic_file::write(folder / note_name, core::utf8::to_valid(text), 0644);
}

void write_note(std::string_view text) {
  if (const std::optional<fs::path> exe = running_exe()) write_note(*exe, text);
}

Status finish(const std::optional<fs::path>& exe, bool reopen, const Timing& timing) {
  Result<Places> found = places_of(exe);
  if (!found.has_value()) return error(std::move(found).error());
  const Places& at = *found;
  // The installed program is started under the file name this run was started with.
  const std::string name = exe_name(exe);

  if (timing.sleep) {
    timing.sleep(timing.settle);
  } else {
    std::this_thread::sleep_for(timing.settle);
  }

  // Leftovers of an earlier update must go first: restore() puts back whatever has a copy in the
  // backup, so an old file there could be taken for the version just replaced. If clearing fails,
  // the update stops with the installation untouched.
  if (path_exists(at.backup)) {
    std::error_code ec;
    fs::remove_all(at.backup, ec);
    if (ec) return error(fmt::format("cannot clear {}: {}", at.backup.string(), ec.message()));
  }

  Result<Swapped> moved = swap(at.staged, at.install, at.backup);
  if (!moved.has_value()) return error(std::move(moved).error());

  // The new files are already installed at this point, so a staged folder that cannot be removed
  // does not fail the update.
  std::error_code ignored;
  fs::remove_all(at.staged, ignored);
  if (!reopen) return {};

  const fs::path program = at.install / name;
  const std::optional<std::string> reason = detail::start_and_watch(program, at.install, timing);
  if (!reason) return {};

  // The replaced files come back first, then the packer files that had only been moved away. Both
  // lists come from this run's swap.
  restore(at.install, at.backup, moved->swapped);
  restore(at.install, at.backup, moved->moved_away);
  (void)start_program(program, {}, at.install);
  // Reported as an error even though the previous version is back, so that the run exits with
  // `failed` and leaves a note.
  return error(fmt::format("new version failed to start ({}); previous version restored", *reason));
}

Status finish(const std::optional<fs::path>& exe, bool reopen) { return finish(exe, reopen, {}); }

std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<fs::path>& exe, const Timing& timing) {
  if (args.size() < 2 || args[1] != finish_flag) return std::nullopt;
  // Checked before finish() is called, so malformed arguments move no files. The number is only
  // validated; nothing later uses it.
  if (args.size() < 4 || !is_u32_text(args[3])) return malformed;
  // A fifth argument other than the exact word is ignored and the new version is simply not
  // started.
  const bool reopen = args.size() >= 5 && args[4] == reopen_word;
  const Status done = finish(exe, reopen, timing);
  if (done.has_value()) return finished;
  // Without a known executable path there is no stage folder to write to, so only the exit code
  // tells of the failure.
  if (exe) write_note(*exe, fmt::format("update to {} not applied: {}", args[2], done.error()));
  return failed;
}

std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<fs::path>& exe) {
  // Empty Timing functions stand for the real sleep and the steady clock, with the default waits.
  return finish_from_args(args, exe, {});
}

std::optional<int> finish_from_args(std::span<const std::string> args) {
  return finish_from_args(args, running_exe());
}

}  // namespace staged_update
