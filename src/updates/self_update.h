// Whether this build updates itself, and the two commands of the in-app update:
// prepare_update (ask the update feed for a newer release, download its in-app
// archive with progress events, verify its minisign signature, which must be
// made for the feed's version (updater::verify_release), keep it in the
// updates folder and remember it as ready) and apply_update (unpack the ready
// archive into a stage beside the installation and hand it to its finishing
// run, then end the application; see staged_update/staged_update.h).
//
// Self-update is chosen when the application is built: the CMake option
// BRISVALE_SELF_UPDATE, off by default and in the release and development
// configurations. Without it prepare_update and apply_update fail at once with
// "this build cannot update itself": they touch no file, send no request and
// emit no event, and the interface opens the download page instead
// (updates/download_page.h). The self-updating code is part of every build:
// prepare() and apply() take what they depend on in a Setup, and the commands
// hand them process_setup() when the build has self-update.
//
// Files, in the updates folder ("updates" in the application data folder), for a
// release version V (exactly as the feed wrote it):
//   V.app.tar.gz   the downloaded archive, byte for byte
//   V.sig          the release's signature text, as the feed gave it
//   V.app.tar.part the archive while it is written; renamed when complete
// The ready update (ready(), set_ready()) lives in memory only and starts empty
// at every launch; a saved archive that still verifies is reused instead of
// downloaded again.
//
// Events (to every window, through updates/links.h):
//   "app-update-progress"  {"downloaded": bytes so far, "total": Content-Length or null}
//   "app-update-ready"     the version text
//
// Threads: self_update_supported on the main thread; prepare_update and
// apply_update (and prepare(), apply()) on the async runtime, where they
// suspend for the network and run their file work on the blocking pool. One
// process-wide lock admits one prepare or apply at a time; a second prepare
// waits and then finds the update ready. ready()/set_ready() and clear_saved() may be
// called from any thread (clear_saved blocks for file I/O).
#pragma once
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/result.h"
#include "updates/links.h"
#include "updates/updater.h"

namespace updates::self_update {

inline constexpr std::string_view unsupported_text = "this build cannot update itself";
// apply_update's refusals; the interface tells them apart by their first word.
inline constexpr std::string_view meeting_running_text =
    "MEETING_IN_PROGRESS: a meeting is being recorded; the update waits until it ends";
inline constexpr std::string_view not_ready_text = "NOT_READY: no update is ready to install";
inline constexpr std::string_view progress_event = "app-update-progress";
inline constexpr std::string_view ready_event = "app-update-ready";

// Failure kinds handed to report().
inline constexpr std::string_view download_failed = "download_failed";
inline constexpr std::string_view signature_failed = "signature_failed";
inline constexpr std::string_view stage_failed = "stage_failed";

// An update that is downloaded and verified.
struct Ready {
  updater::Release release;       // with the in-app archive's URL
  std::filesystem::path archive;  // the saved V.app.tar.gz

  bool operator==(const Ready&) const = default;
};

// Logs a failure and reports it to crash reporting.
using Report =
    std::function<void(std::string_view kind, std::string_view version, std::string_view message)>;
// Starts `staged_exe` as the finishing run of `version` (its "reopen" form),
// passing `number`; the started process's id or the system's error.
using StartFinish = std::function<Result<pid_t>(const std::filesystem::path& staged_exe,
                                                std::string_view version, std::uint32_t number)>;

// What prepare() and apply() depend on besides the feed and the files.
struct Setup {
  // None: the local data folder is unknown ("no app data folder").
  std::optional<std::filesystem::path> updates_dir;
  // The update back end, every trailing "/" removed (updates/policy.h).
  std::string base_url;
  // The base64 text of the minisign public key file that signs releases; empty
  // (nothing verifies) unless the build was given one.
  std::string public_key;
  std::string running_version;
  // The installed application's folder (none: unknown) and executable name.
  std::optional<std::filesystem::path> install_dir;
  std::string exe_name;
  // Passed to the finishing run (this process's id).
  std::uint32_t process_number = 0;
  links::Emit emit;  // empty: events go nowhere
  links::Quit quit;  // empty: nothing
  // Whether a meeting is being recorded; empty: never.
  links::MeetingBusy meeting_busy;
  // One "[self-update] ..." line; empty: the detailed log.
  std::function<void(std::string_view line)> log;
  Report report;             // empty: report()
  StartFinish start_finish;  // empty: staged_update::start_finish(..., reopen)
};

// This process: its environment and build settings, the running executable,
// and the installed links.
Setup process_setup();

// The updates folder: "updates" in the application data folder, or none when
// that cannot be determined.
std::optional<std::filesystem::path> updates_dir(const core::env::Env& env);
// folder / (version + ".app.tar.gz") and folder / (version + ".sig").
std::filesystem::path installer_path(const std::filesystem::path& folder, std::string_view version);
std::filesystem::path signature_path(const std::filesystem::path& folder, std::string_view version);

// An updater for the feed base + "/updates/{{target}}/{{arch}}/{{current_version}}"
// with the setup's public key, or "bad update feed URL {}: {}".
Result<updater::Updater> build_updater(const Setup& setup);

// The release with its in-app archive: a download URL whose path ends in ".dmg"
// (that case only) gets ".app.tar.gz" in its place and loses its query. Fails
// with "{version} has no in-app update, only the download" when the signature is
// "direct-download", else "not a .dmg release: {url}".
Result<updater::Release> mac_bundle(updater::Release release);

// Checks the archive against the signature with the public key (both base64
// texts of minisign files), and that the signature names `version` (the
// release's); errors as updater::verify_release says.
Status verify_installer(std::string_view archive, std::string_view public_key,
                        std::string_view signature, std::string_view version);

// The kind of a failed download: "signature_failed" when its text mentions a
// signature in any letter case, else "download_failed".
std::string_view download_failure_kind(std::string_view failure);

// A copy of the ready update; replacing it.
std::optional<Ready> ready();
void set_ready(std::optional<Ready> update);

// Deletes the files of `folder` (sub-folders stay), except V.app.tar.gz and V.sig
// when `keep` gives V. A folder that cannot be listed, and every deletion
// error, are ignored.
void clear_saved(const std::filesystem::path& folder, const std::optional<std::string>& keep);

// Logs "[self-update] {kind}: {message} ({version})" and reports the failure
// "app_update"/kind to crash reporting (with the target and running versions).
void report(std::string_view kind, std::string_view version, std::string_view message);

// prepare_update for self-update on (see the header comment): the ready
// version, none when the feed offers nothing newer, or the error text.
boost::asio::awaitable<Result<std::optional<std::string>>> prepare(Setup setup);

// apply_update for self-update on: checks that no meeting is being recorded,
// that an update is ready, newer than the running version, and that its
// archive still verifies, unpacks the bytes it verified (never the saved file
// read again) into <install>/_update/<V>/ (refusing members that would land
// outside, links that lead outside and entries that are neither files nor
// folders, before anything is written), marks it
// "staged.ok", checks again for a meeting, starts the staged executable's
// finishing run with this process's number and "reopen", and asks the
// application to quit; the update is then no longer ready. It holds the lock
// prepare holds, so a download never replaces the files being staged. Fails
// with meeting_running_text or not_ready_text, or with "cannot stage the
// update: {}" (reported as "stage_failed"); when the saved archive cannot be
// read or no longer verifies, {} begins "the saved update is damaged: " and the
// update is no longer ready.
boost::asio::awaitable<Status> apply(Setup setup);

// self_update_supported: whether this build was made with self-update.
bool self_update_supported();

// prepare_update: the version of the update made ready, or none when there is
// no newer version.
boost::asio::awaitable<Result<std::optional<std::string>>> prepare_update();

// apply_update: installs the ready update and restarts the application.
boost::asio::awaitable<Status> apply_update();

}  // namespace updates::self_update
