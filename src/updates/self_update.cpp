/*
 * Gathers what a self-update needs from the process and holds the helpers around it: file names,
 * the updater's settings, the macOS bundle's address, clean-up and failure reports.
 * prepare_update() and apply_update() refuse in builds without the feature, else run prepare() or
 * apply() with a fresh process_setup(). The update that is ready sits in one mutex-guarded slot,
 * read through ready() and changed through set_ready(). Saved files are named after their version,
 * and clear_saved() relies on those names.
 */
#include "updates/self_update.h"

#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>

#include "core/paths.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "crash_reporting/crash_reporting.h"
#include "logging/logging.h"
#include "speaker/microphone/types.h"
#include "staged_update/staged_update.h"
#include "updates/detail/trim.h"
#include "updates/policy.h"
#include "web_url/url.h"

// The build's settings (CMake: BRISVALE_SELF_UPDATE, BRISVALE_UPDATE_PUBLIC_KEY).
#ifdef BRISVALE_SELF_UPDATE_ON
#define BRISVALE_SELF_UPDATE_BUILT true
#else
#define BRISVALE_SELF_UPDATE_BUILT false
#endif
#ifndef BRISVALE_UPDATE_PUBLIC_KEY
#define BRISVALE_UPDATE_PUBLIC_KEY ""
#endif

namespace updates::self_update {
namespace fs = std::filesystem;
namespace {

constexpr bool built_with_self_update = BRISVALE_SELF_UPDATE_BUILT;
constexpr std::string_view direct_download = "direct-download";

struct ReadySlot {
  std::mutex mutex;
  std::optional<Ready> update;  // guarded by mutex
};

ReadySlot& ready_slot() {
  // Never destroyed: a prepare still running at exit may write it.
  static auto* slot = new ReadySlot();
  return *slot;
}

}  // namespace

Setup process_setup() {
  const core::env::Env& env = core::env::system_env();
  const links::Links installed = links::current();
  return {.updates_dir = updates_dir(env),
          .base_url = policy::base_url(env, speaker::microphone::types::dev_build()),
          .public_key = BRISVALE_UPDATE_PUBLIC_KEY,
          .running_version = BRISVALE_VERSION,
          .install_dir = staged_update::install_dir(),
          .exe_name = staged_update::exe_name(),
          .process_number = static_cast<std::uint32_t>(::getpid()),
          .emit = installed.emit,
          .quit = installed.quit,
          .meeting_busy = installed.meeting_busy,
          .log = {},
          .report = {},
          .start_finish = {}};
}

std::optional<fs::path> updates_dir(const core::env::Env& env) {
  std::optional<fs::path> data = core::paths::app_config_dir(env);
  if (!data) return std::nullopt;
  return *data / "updates";
}

// clear_saved() spells out the same two endings, so a change here or in signature_path() must be
// made there too.
fs::path installer_path(const fs::path& folder, std::string_view version) {
  return folder / (std::string(version) + ".app.tar.gz");
}

fs::path signature_path(const fs::path& folder, std::string_view version) {
  return folder / (std::string(version) + ".sig");
}

Result<updater::Updater> build_updater(const Setup& setup) {
  std::string base = setup.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The base must not end in "/" here, or the path would begin with "//updates"; the {{...}} parts
  // go to the updater unreplaced.
  return updater::create({.endpoint = base + "/updates/{{target}}/{{arch}}/{{current_version}}",
                          .target = std::string(policy::default_platform),
                          .arch = std::string(policy::architecture),
                          .current_version = setup.running_version,
                          .package_kind = std::nullopt,
                          .public_key = setup.public_key,
                          .headers = {}});
}

Result<updater::Release> mac_bundle(updater::Release release) {
  // This word in place of a signature marks a release offered for download alone, so it is refused
  // before its address is looked at.
  if (updates::detail::trim_any(release.signature) == direct_download) {
    return error(release.version + " has no in-app update, only the download");
  }
  // The ending is tested on the parsed path, so a query does not hide it, and its case matters:
  // ".DMG" is refused.
  Result<web_url::Url> url = web_url::parse(release.download_url, nullptr, {});
  constexpr std::string_view disk_image = ".dmg";
  if (!url.has_value() || url->opaque_path || !url->path.ends_with(disk_image)) {
    return error("not a .dmg release: " + release.download_url);
  }
  // The path /a/App.dmg with the query x=1 becomes /a/App.app.tar.gz: the last 4 characters are
  // replaced and the query is dropped.
  url->path.replace(url->path.size() - disk_image.size(), disk_image.size(), ".app.tar.gz");
  url->query.reset();
  release.download_url = url->href();
  return release;
}

Status verify_installer(std::string_view archive, std::string_view public_key,
                        std::string_view signature, std::string_view version) {
  return updater::verify_release(archive, public_key, signature, version);
}

// The kind is told from the wording: a text containing "signature", in upper or lower case, counts
// as a signature failure, so rewording an error can change its kind.
std::string_view download_failure_kind(std::string_view failure) {
  return core::text::ascii_lower(failure).find("signature") != std::string::npos ? signature_failed
                                                                                 : download_failed;
}

// Answers a copy, so the caller can go on using it while another thread calls set_ready().
std::optional<Ready> ready() {
  ReadySlot& slot = ready_slot();
  std::lock_guard lock(slot.mutex);
  return slot.update;
}

void set_ready(std::optional<Ready> update) {
  ReadySlot& slot = ready_slot();
  std::lock_guard lock(slot.mutex);
  slot.update = std::move(update);
}

void clear_saved(const fs::path& folder, const std::optional<std::string>& keep) {
  std::error_code ec;
  // A folder that is missing or cannot be opened leaves nothing to clear, so it is no error.
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // On an error increment() turns the iterator into the end, which stops the loop instead of
  // throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (keep) {
      // With `keep` at "1.2.0", 1.2.0.app.tar.gz and 1.2.0.sig stay; without `keep` no name is
      // spared.
      const std::string name = core::utf8::to_valid(path.filename().native());
      if (name == *keep + ".app.tar.gz" || name == *keep + ".sig") continue;
    }
    // Removed as a file: a sub-folder is left alone.
    (void)::unlink(path.c_str());
  }
}

void report(std::string_view kind, std::string_view version, std::string_view message) {
  logging::write("[self-update] {}: {} ({})", kind, message, version);
  // The last value is the report's period: 1800 s between reports of one kind.
  (void)crash_reporting::report_failure(
      "app_update", kind, "error",
      {{"target_version", std::string(version)}, {"running_version", BRISVALE_VERSION}}, {"1800"});
}

bool self_update_supported() { return built_with_self_update; }

boost::asio::awaitable<Result<std::optional<std::string>>> prepare_update() {
  if (!built_with_self_update) co_return error(std::string(unsupported_text));
  // Started before the co_await: no temporary lives in its full-expression.
  boost::asio::awaitable<Result<std::optional<std::string>>> task = prepare(process_setup());
  co_return co_await std::move(task);
}

boost::asio::awaitable<Status> apply_update() {
  if (!built_with_self_update) co_return error(std::string(unsupported_text));
  // Built before the co_await for the same reason as in prepare_update().
  boost::asio::awaitable<Status> task = apply(process_setup());
  co_return co_await std::move(task);
}

}  // namespace updates::self_update
