// Finishing a staged update: a new version is unpacked, complete, into a folder
// of its own inside "<install>/_update/" and its executable is started from
// there with "--finish-update <version> <number> [reopen]". That process moves
// the new files into the installation folder, keeping every file it replaces
// (and every folder-packer file the new version no longer has) in
// "<install>/_update/previous", optionally starts the installed new version and
// watches it for a while, and puts the previous version back when the move or
// the start fails. It then exits without opening a window:
//
//   0  installed
//   1  not installed; the note "last-error.txt" in the stage folder says why:
//      "update to {version} not applied: {reason}"
//   2  the arguments after "--finish-update" are missing or malformed (no note)
//
// The process entry asks finish_from_args() before anything else, even before
// logging is set up, so this module depends on core only and logs nothing.
//
// Layout, as the staged executable sees it:
//   <install>/                       the installation folder (the target)
//   <install>/_update/               the stage folder (holds the note)
//   <install>/_update/<version>/     the staged version: the new files, laid out
//                                    as in the installation, "staged.ok" on top
//   <install>/_update/previous/      the backup of everything replaced
//
// Threads: everything here is blocking and meant for the single thread of the
// finishing process (the waits are Timing's sleeps); start_program() and
// start_finish() may be called from any thread. Nothing throws.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.h"

namespace staged_update {

inline constexpr std::string_view finish_flag = "--finish-update";
inline constexpr std::string_view reopen_word = "reopen";
inline constexpr std::string_view stage_folder_name = "_update";
inline constexpr std::string_view backup_folder_name = "previous";
// The completion marker at the top of a staged version's folder; never installed.
inline constexpr std::string_view marker_name = "staged.ok";
inline constexpr std::string_view note_name = "last-error.txt";
// The executable's name when the running executable's cannot be read.
inline constexpr std::string_view fallback_exe_name = "brisvale.exe";
// The folder packer's files, relative to both the staged version and the
// installation: files the new version no longer ships are moved away.
inline constexpr std::string_view packer_folder = "resources/repomix";

// Exit codes of a finishing run.
inline constexpr int finished = 0;
inline constexpr int failed = 1;
inline constexpr int malformed = 2;

// The waits of a finishing run. Tests shorten them or drive `now` themselves.
struct Timing {
  // Before anything is moved, so the version that started this run can end.
  std::chrono::milliseconds settle{2'000};
  // How often a reopened new version is asked whether it has ended.
  std::chrono::milliseconds poll{200};
  // How long it must keep running (or end with status 0) to count as started.
  std::chrono::milliseconds watch{15'000};
  // Empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

// What a successful swap moved, for putting the previous version back.
struct Swapped {
  // Staged paths now installed, in the order they were moved.
  std::vector<std::filesystem::path> swapped;
  // Folder-packer paths moved from the installation into the backup.
  std::vector<std::filesystem::path> moved_away;
};

// The running executable (/proc/self/exe), or none.
std::optional<std::filesystem::path> running_exe();
// The folder of the running executable, or none.
std::optional<std::filesystem::path> install_dir();
// The file name of `exe` (read lossily as UTF-8), or "brisvale.exe" when there is
// none.
std::string exe_name(const std::optional<std::filesystem::path>& exe);
// The same for the running executable.
std::string exe_name();

// Writes `text` as the note "last-error.txt" in the folder two levels above the
// executable `exe` (the stage folder for a staged executable); every failure is
// ignored.
void write_note(const std::filesystem::path& exe, std::string_view text);
// The same for the running executable.
void write_note(std::string_view text);

// Appends every entry below `folder` that is not a folder (descending into
// folders, links to folders included) to `list`, as a path relative to `base`,
// in listing order. Fails with the first reading error's system text; a link
// back to a folder it is already inside is such an error ("Too many levels of
// symbolic links"), so a link loop cannot make the listing endless.
Status collect_files(const std::filesystem::path& base, const std::filesystem::path& folder,
                     std::vector<std::filesystem::path>& list);

// Puts back every path of `paths` that has a copy in `backup`, in order: the
// installed file is deleted and the backup moved in its place. Errors are
// ignored path by path.
void restore(const std::filesystem::path& install, const std::filesystem::path& backup,
             std::span<const std::filesystem::path> paths);

// Moves `from` to `to` within one file system; sets `ec` when it cannot.
using Move = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to,
                                std::error_code& ec)>;

// Lists the staged paths ("staged.ok" at the top left out) and the folder
// packer's stale paths, moves the stale ones into `backup`, then each staged
// file into `install` (the file it replaces into `backup` first). A reading
// error fails with its system text before anything moves; a failed move or
// folder creation is undone (new files back into `staged`, previous files back
// into `install`) and fails with "swap failed: {system error}". `move` makes
// those moves (empty: a rename), so tests can fail any one of them; the undo
// always renames.
Result<Swapped> swap(const std::filesystem::path& staged, const std::filesystem::path& install,
                     const std::filesystem::path& backup, const Move& move = {});

// How a started program's standard streams and session are set.
struct StartOptions {
  // Its own session (so it belongs to no terminal of ours), with its standard
  // streams on /dev/null; otherwise it shares both with this process.
  bool detach = false;
};

// Starts `program` with `args` (argv[1] on) in `working_dir`, without waiting
// for it; it may outlive this process. Descriptors above 2 are not passed on and
// signals start at their defaults. Fails with the system's error text.
Result<pid_t> start_program(const std::filesystem::path& program, std::span<const std::string> args,
                            const std::filesystem::path& working_dir,
                            const StartOptions& options = {});

// Starts the staged executable `staged_exe` as a finishing run:
// "--finish-update <version> <number>" and "reopen" when asked, detached, with
// the installation folder (two levels up) as its working folder.
Result<pid_t> start_finish(const std::filesystem::path& staged_exe, std::string_view version,
                           std::uint32_t number, bool reopen);

// Finishes the staged update the executable `exe` belongs to (none: unknown), or
// answers why not.
Status finish(const std::optional<std::filesystem::path>& exe, bool reopen, const Timing& timing);
Status finish(const std::optional<std::filesystem::path>& exe, bool reopen);

// `args` are the process's arguments, the program's path first. None when they do
// not ask for a finishing run (fewer than two, or the first after the program is
// not exactly "--finish-update"); otherwise the exit code.
std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<std::filesystem::path>& exe,
                                    const Timing& timing);
std::optional<int> finish_from_args(std::span<const std::string> args,
                                    const std::optional<std::filesystem::path>& exe);
// The same for the running executable.
std::optional<int> finish_from_args(std::span<const std::string> args);

}  // namespace staged_update
