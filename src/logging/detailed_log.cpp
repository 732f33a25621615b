#include "logging/detailed_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "logging/detail/build_info.h"
#include "logging/log_files.h"
#include "logging/log_line.h"

namespace logging {
namespace {

// A file at or above this size is moved aside when the log is first opened.
constexpr std::uintmax_t rotation_threshold_bytes = 5 * 1024 * 1024;
// A relaunch request older than this was left by a launch that did not hand over
// just now, so it must not switch logging on.
constexpr std::chrono::seconds relaunch_request_max_age{30};

// When standard error is a regular file, the error channel (a second handle on
// that file, appending) and everything else written to descriptor 2 (libraries'
// warnings, direct writes) would each keep their own offset and overwrite one
// another's lines. Descriptor 2 appends too from then on, so every writer's
// lines land at the end, in order. Terminals and pipes are left as they are.
void append_on_standard_error() {
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_APPEND) == 0)
    (void)::fcntl(STDERR_FILENO, F_SETFL, flags | O_APPEND);
}

// Bits of DetailedLog::Impl::switches.
constexpr std::uint8_t env_read = 1;
constexpr std::uint8_t env_on = 2;
constexpr std::uint8_t relaunch_on = 4;

core::clock::WallTime modification_time(const struct stat& st) {
  const auto since_epoch =
      std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec};
  return core::clock::WallTime{
      std::chrono::duration_cast<core::clock::WallTime::duration>(since_epoch)};
}

}  // namespace

struct DetailedLog::Impl {
  explicit Impl(DetailedLogOptions opts)
      : options(std::move(opts)), data_folder(core::paths::data_home(*options.env)) {}

  // Reads BRISVALE_LOG at the first call; later calls cost one atomic load.
  std::uint8_t read_switches() const {
    const std::uint8_t now = switches.load(std::memory_order_acquire);
    if ((now & env_read) != 0) return now;
    std::call_once(env_once, [this] {
      const bool on = is_enabling_value(options.env->get("BRISVALE_LOG"));
      switches.fetch_or(static_cast<std::uint8_t>(env_read | (on ? env_on : 0)),
                        std::memory_order_acq_rel);
    });
    return switches.load(std::memory_order_acquire);
  }

  std::optional<std::filesystem::path> file_in_folder(std::string_view name) const {
    if (!options.log_folder) return std::nullopt;
    return *options.log_folder / name;
  }

  // Sends bytes to the error channel. Caller holds `mutex`.
  void to_error_channel(std::string_view bytes) {
    if (options.error_sink) {
      options.error_sink(bytes);
      return;
    }
    write_all(error_channel.is_open() ? error_channel.get() : STDERR_FILENO, bytes);
  }

  // Opens the error channel and the log file, rotating an over-size file first.
  // Caller holds `mutex`; runs once.
  void open_logger() {
    if (!options.error_sink) {
      // O_APPEND: when standard error is a regular file, reopening it through
      // /dev/stderr gives a new file offset at 0, and plain writes would then
      // overwrite what others wrote there.
      error_channel = core::UniqueFd(::open("/dev/stderr", O_WRONLY | O_APPEND | O_CLOEXEC));
      if (error_channel.is_open()) append_on_standard_error();
    }
    if (!options.log_folder) return;
    if (auto made = create_private_folder(*options.log_folder); !made.has_value()) {
      to_error_channel("[Brisvale diagnostics] could not create log directory: " + made.error() +
                       "\n");
      return;
    }
    const auto current = *file_in_folder(log_file_name);
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0 &&
        static_cast<std::uintmax_t>(st.st_size) >= rotation_threshold_bytes) {
      const auto previous = *file_in_folder(previous_log_file_name);
      int err = 0;
      if (::unlink(previous.c_str()) != 0 && errno != ENOENT)
        err = errno;
      else if (::rename(current.c_str(), previous.c_str()) != 0)
        err = errno;
      if (err != 0)
        to_error_channel(std::string("[Brisvale diagnostics] could not rotate log file: ") +
                         std::strerror(err) + "\n");
    }
    auto opened = open_private_append(current);
    if (!opened.has_value()) {
      to_error_channel("[Brisvale diagnostics] could not open log file: " + opened.error() + "\n");
      return;
    }
    log_file = std::move(opened).value();
  }

  DetailedLogOptions options;
  const std::optional<std::filesystem::path> data_folder;  // for path labels

  mutable std::once_flag env_once;
  // env_read | env_on once BRISVALE_LOG was read; relaunch_on once a relaunch
  // request switched logging on. Bits are only ever added.
  mutable std::atomic<std::uint8_t> switches{0};

  std::mutex mutex;  // the logger: guards the fields below and both writes of a line
  bool logger_open = false;
  core::UniqueFd log_file;
  core::UniqueFd error_channel;
};

DetailedLog::DetailedLog(DetailedLogOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

DetailedLog::~DetailedLog() = default;

bool DetailedLog::enabled() const { return (impl_->read_switches() & (env_on | relaunch_on)) != 0; }

void DetailedLog::write_message(std::string_view message) noexcept {
  if (!enabled()) return;
  try {
    std::string line = log_line(impl_->options.clock->wall_now(), clean_line(message));
    line.push_back('\n');
    std::lock_guard lock(impl_->mutex);
    if (!impl_->logger_open) {
      impl_->logger_open = true;
      impl_->open_logger();
    }
    if (impl_->log_file.is_open()) write_all(impl_->log_file.get(), line);
    impl_->to_error_channel(line);
  } catch (...) {
    // Out of memory or a throwing sink: the line is lost, the caller goes on.
  }
}

void DetailedLog::initialize() {
  if (!enabled()) return;
  if (const auto& folder = impl_->options.log_folder) {
    // Best effort: without the request a running instance simply stays as it is.
    if (create_private_folder(*folder).has_value())
      (void)core::atomic_file::write(*folder / relaunch_request_file_name,
                                     std::to_string(::getpid()), core::private_file_mode);
  }
  write_session_header("session_start");
  write_message(
      "[diagnostics] note=if Brisvale was already running, this launch hands over and the "
      "running app starts detailed logging");
}

bool DetailedLog::enable_from_relaunch_request() {
  const auto request = impl_->file_in_folder(relaunch_request_file_name);
  if (!request) return false;
  const core::clock::WallTime now = impl_->options.clock->wall_now();
  struct stat st {};
  const bool found = ::stat(request->c_str(), &st) == 0;
  // A request is used once, whatever the answer.
  (void)::unlink(request->c_str());
  if (!found) return false;
  // Fresh up to exactly the maximum age, and when it lies in the future.
  if (modification_time(st) < now - relaunch_request_max_age) return false;
  if ((impl_->read_switches() & env_on) != 0) return false;
  const std::uint8_t before = impl_->switches.fetch_or(relaunch_on, std::memory_order_acq_rel);
  if ((before & relaunch_on) != 0) return false;
  write_session_header("enabled_by_relaunch");
  return true;
}

void DetailedLog::write_session_header(std::string_view kind) {
  if (!enabled()) return;
  const auto path = log_path();
  write("[diagnostics] {} version={} pid={} os={} arch={} debug_build={} log_path={}", kind,
        detail::version(), ::getpid(), detail::os_name(), detail::arch(),
        detail::is_debug_build() ? "true" : "false",
        path ? log_path_label(*path) : std::string("unavailable"));
  write_message(
      "[diagnostics] privacy=no_audio_samples_transcripts_or_tokens; device/account/app metadata "
      "may appear; review before sharing");
}

std::optional<std::filesystem::path> DetailedLog::log_path() const {
  return impl_->file_in_folder(log_file_name);
}

std::string DetailedLog::log_path_label(const std::filesystem::path& path) const {
  return logging::log_path_label(path, impl_->data_folder);
}

}  // namespace logging
