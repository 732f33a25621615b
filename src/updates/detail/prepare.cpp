// prepare_update with self-update on: feed, in-app archive, reuse, download,
// save, ready.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include "core/async_mutex.h"
#include "core/atomic_file.h"
#include "core/blocking_pool.h"
#include "core/json.h"
#include "core/unique_fd.h"
#include "core/whole_file.h"
#include "logging/logging.h"
#include "updates/detail/lock.h"
#include "updates/detail/setup_calls.h"
#include "updates/detail/trim.h"
#include "updates/self_update.h"

namespace updates::self_update {
namespace fs = std::filesystem;
namespace detail {

core::async::Mutex& update_lock() {
  static auto* lock = new core::async::Mutex();
  return *lock;
}

namespace {

// The archive while it is written: its name with the final extension "part".
fs::path part_path(const fs::path& archive) {
  fs::path part = archive;
  part.replace_extension(".part");
  return part;
}

// Writes `bytes` as the whole of `path` (created 0600) and flushes it to disk;
// the error is the system's text.
Status write_whole(const fs::path& path, std::string_view bytes) {
  const core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.is_open()) return error(std::strerror(errno));
  if (Status written = core::atomic_file::write_all(fd.get(), bytes); !written.has_value()) {
    return written;
  }
  if (::fsync(fd.get()) != 0) return error(std::strerror(errno));
  return {};
}

// Whether the saved V.sig and V.app.tar.gz are this release's and still verify.
bool saved_is_reusable(const fs::path& folder, const updater::Release& release,
                       const std::string& public_key) {
  const auto signature = core::whole_file::read(signature_path(folder, release.version));
  if (!signature.has_value() ||
      updates::detail::trim_any(*signature) != updates::detail::trim_any(release.signature)) {
    return false;
  }
  const auto archive = core::whole_file::read(installer_path(folder, release.version));
  return archive.has_value() &&
         verify_installer(*archive, public_key, release.signature, release.version).has_value();
}

// Saves the verified archive and its signature; on failure removes the ".part"
// file and every saved file, and answers the system's error text.
Status save(const fs::path& folder, const updater::Release& release, const std::string& bytes) {
  const fs::path archive = installer_path(folder, release.version);
  const fs::path part = part_path(archive);
  Status saved = write_whole(part, bytes);
  if (saved.has_value()) {
    std::error_code ec;
    fs::rename(part, archive, ec);
    if (ec) saved = error(ec.message());
  }
  if (saved.has_value())
    saved = write_whole(signature_path(folder, release.version), release.signature);
  if (!saved.has_value()) {
    std::error_code ignored;
    fs::remove(part, ignored);
    clear_saved(folder, std::nullopt);
  }
  return saved;
}

std::string progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  core::json::Writer out;
  out.begin_object();
  out.key("downloaded");
  out.unsigned_integer(downloaded);
  out.key("total");
  if (total) {
    out.unsigned_integer(*total);
  } else {
    out.null();
  }
  out.end_object();
  return out.take();
}

}  // namespace
}  // namespace detail

boost::asio::awaitable<Result<std::optional<std::string>>> prepare(Setup setup) {
  const core::async::Mutex::Guard held = co_await detail::update_lock().lock();
  const detail::SetupCalls calls(setup);

  if (!setup.updates_dir) co_return error("no app data folder");
  const fs::path folder = *setup.updates_dir;
  Result<updater::Updater> built = build_updater(setup);
  if (!built.has_value()) co_return error(std::move(built).error());

  // Each awaitable is made before its co_await: no temporary lives in the
  // awaiting full-expression (core/runtime.h).
  boost::asio::awaitable<Result<std::optional<updater::Release>>> checking = updater::check(*built);
  Result<std::optional<updater::Release>> offered = co_await std::move(checking);
  if (!offered.has_value()) co_return error("update check failed: " + offered.error());
  if (!offered->has_value()) {
    set_ready(std::nullopt);
    auto clear = [folder] { clear_saved(folder, std::nullopt); };
    (void)co_await core::async::run_blocking(std::move(clear));
    co_return std::optional<std::string>();
  }

  Result<updater::Release> bundle = mac_bundle(std::move(**offered));
  if (!bundle.has_value()) co_return error(std::move(bundle).error());
  const std::string version = bundle->version;
  const fs::path archive = installer_path(folder, version);

  if (const std::optional<Ready> current = ready();
      current && current->release.version == version &&
      current->release.signature == bundle->signature) {
    auto saved_exists = [path = current->archive] {
      std::error_code ec;
      return fs::is_regular_file(path, ec);
    };
    const Result<bool> exists = co_await core::async::run_blocking(std::move(saved_exists));
    if (exists.has_value() && *exists) co_return std::optional<std::string>(version);
  }

  auto reusable = [folder, release = *bundle, key = setup.public_key] {
    return detail::saved_is_reusable(folder, release, key);
  };
  const Result<bool> reuse = co_await core::async::run_blocking(std::move(reusable));
  if (!reuse.has_value() || !*reuse) {
    auto renew = [folder]() -> Status {
      clear_saved(folder, std::nullopt);
      if (auto made = core::atomic_file::create_missing_dirs(folder); !made.has_value()) {
        return error(
            fmt::format("cannot create {}: {}", folder.string(), std::strerror(made.error().code)));
      }
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) {
        return error(fmt::format("cannot create {}: {}", folder.string(), std::strerror(ENOTDIR)));
      }
      return {};
    };
    if (Status renewed = co_await core::async::run_blocking(std::move(renew));
        !renewed.has_value()) {
      co_return error(std::move(renewed).error());
    }

    calls.log(
        fmt::format("[self-update] downloading {} (from {})", version, setup.running_version));
    updater::Progress progress = [emit = calls.emit](std::uint64_t downloaded,
                                                     std::optional<std::uint64_t> total) {
      emit(progress_event, detail::progress_payload(downloaded, total));
    };
    boost::asio::awaitable<Result<std::string>> downloading =
        updater::download(*built, *bundle, std::move(progress));
    Result<std::string> bytes = co_await std::move(downloading);
    if (!bytes.has_value()) {
      calls.report(download_failure_kind(bytes.error()), version, bytes.error());
      co_return error("update download failed: " + bytes.error());
    }

    const std::size_t size = bytes->size();
    auto write = [folder, release = *bundle,
                  data = std::make_shared<std::string>(std::move(*bytes))] {
      return detail::save(folder, release, *data);
    };
    if (Status saved = co_await core::async::run_blocking(std::move(write)); !saved.has_value()) {
      calls.report(download_failed, version, "cannot save installer: " + saved.error());
      co_return error("cannot save the update: " + saved.error());
    }
    calls.log(fmt::format("[self-update] {} downloaded and verified ({} bytes)", version, size));
  }

  auto keep_only = [folder, version] { clear_saved(folder, version); };
  (void)co_await core::async::run_blocking(std::move(keep_only));
  set_ready(Ready{*bundle, archive});
  calls.emit(ready_event, core::json::write(version));
  co_return std::optional<std::string>(version);
}

}  // namespace updates::self_update
