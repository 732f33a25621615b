// apply_update with self-update on: the ready archive becomes a stage beside
// the installation and is handed to its finishing run.
#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/blocking_pool.h"
#include "core/whole_file.h"
#include "staged_update/staged_update.h"
#include "updates/detail/lock.h"
#include "updates/detail/setup_calls.h"
#include "updates/detail/unpack.h"
#include "updates/self_update.h"
#include "updates/semver.h"

namespace updates::self_update {
namespace fs = std::filesystem;
namespace detail {
// The start of a staging failure whose saved archive cannot be read or no
// longer verifies.
constexpr std::string_view damaged_prefix = "the saved update is damaged: ";

namespace {

// Unpacks the verified bytes into `stage` and marks it complete.
Status unpack(std::string_view archive, const fs::path& stage, std::string_view version) {
  std::error_code ec;
  fs::create_directories(stage, ec);
  if (ec) return error(fmt::format("cannot create {}: {}", stage.string(), ec.message()));
  BV_TRY(unpack_archive(archive, stage));
  return core::atomic_file::write(stage / staged_update::marker_name, version, 0644);
}

// Checks the ready archive again and stages it from the bytes checked; the
// staged executable.
Result<fs::path> stage_ready(const Ready& update, const fs::path& stage,
                             const std::string& public_key, const std::string& exe_name) {
  const auto archive = core::whole_file::read(update.archive);
  if (!archive.has_value()) {
    return error(fmt::format("{}cannot read {}: {}", damaged_prefix, update.archive.string(),
                             core::whole_file::error_text(archive.error())));
  }
  if (Status verified =
          verify_installer(*archive, public_key, update.release.signature, update.release.version);
      !verified.has_value()) {
    return error(std::string(damaged_prefix) + std::move(verified).error());
  }
  // A stage left by an earlier attempt is replaced whole.
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (ec) return error(fmt::format("cannot clear {}: {}", stage.string(), ec.message()));
  if (Status unpacked = unpack(*archive, stage, update.release.version); !unpacked.has_value()) {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return error(std::move(unpacked).error());
  }
  return stage / exe_name;
}

}  // namespace
}  // namespace detail

boost::asio::awaitable<Status> apply(Setup setup) {
  const detail::SetupCalls calls(setup);
  // Quitting now would end the meeting being recorded: the interface keeps the
  // update ready and offers it again after the meeting.
  if (setup.meeting_busy && setup.meeting_busy())
    co_return error(std::string(meeting_running_text));
  // No download replaces the saved files while they are staged, and a second
  // apply waits, then finds the update already handed over.
  const core::async::Mutex::Guard held = co_await detail::update_lock().lock();
  const std::optional<Ready> update = ready();
  if (!update) co_return error(std::string(not_ready_text));
  const std::string version = update->release.version;
  const auto failed = [&](const std::string& cause) -> Status {
    calls.report(stage_failed, version, cause);
    return error("cannot stage the update: " + cause);
  };
  // The version names the stage's folder: only a semantic version may.
  Result<semver::Version> valid = semver::parse(version);
  if (!valid.has_value()) {
    co_return failed(
        fmt::format("the version {} is not a semantic version: {}", version, valid.error()));
  }
  // Never back to an older build, nor the running one again.
  if (Result<semver::Version> running = semver::parse(setup.running_version);
      !running.has_value() || *valid <= *running) {
    co_return failed(fmt::format("the update {} is not newer than the running version {}", version,
                                 setup.running_version));
  }
  if (!setup.install_dir) co_return failed("the installation folder is unknown");

  const fs::path stage = *setup.install_dir / staged_update::stage_folder_name / fs::path(version);
  auto staging = [update = *update, stage, key = setup.public_key, name = setup.exe_name] {
    return detail::stage_ready(update, stage, key, name);
  };
  Result<fs::path> staged_exe = co_await core::async::run_blocking(std::move(staging));
  if (!staged_exe.has_value()) {
    // A saved archive that no longer verifies is not offered again: the next
    // prepare downloads the release afresh.
    if (staged_exe.error().starts_with(detail::damaged_prefix)) set_ready(std::nullopt);
    co_return failed(staged_exe.error());
  }
  calls.log(fmt::format("[self-update] {} staged in {}", version, stage.string()));

  // A meeting may have started while the update was staged.
  if (setup.meeting_busy && setup.meeting_busy()) {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    co_return error(std::string(meeting_running_text));
  }
  const StartFinish start =
      setup.start_finish ? setup.start_finish
                         : [](const fs::path& exe, std::string_view v, std::uint32_t number) {
                             return staged_update::start_finish(exe, v, number, true);
                           };
  if (Result<pid_t> started = start(*staged_exe, version, setup.process_number);
      !started.has_value()) {
    co_return failed("cannot start " + staged_exe->string() + ": " + started.error());
  }
  // The finishing run owns the stage now: it is never staged again.
  set_ready(std::nullopt);
  if (setup.quit) setup.quit();
  co_return Status{};
}

}  // namespace updates::self_update
