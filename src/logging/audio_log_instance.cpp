#include "logging/audio_log_instance.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "core/paths.h"
#include "core/utf8.h"
#include "logging/detail/audio_files.h"
#include "logging/detail/audio_text.h"
#include "logging/detail/build_info.h"
#include "logging/log_line.h"

namespace logging {
namespace {

// Lines written per window; the rest of the window's lines are counted and dropped.
constexpr std::uint32_t max_lines_per_window = 100;
constexpr std::chrono::seconds window_length{1};

}  // namespace

struct AudioLog::Impl {
  explicit Impl(AudioLogOptions opts)
      : options(std::move(opts)), data_folder(core::paths::data_home(*options.env)) {}

  std::optional<std::filesystem::path> path() const {
    if (!options.log_folder) return std::nullopt;
    return *options.log_folder / detail::audio_log_file_name;
  }

  const std::string& run_id() const {
    std::call_once(run_id_once,
                   [this] { run_id_text = detail::audio_run_id(options.clock->wall_now()); });
    return run_id_text;
  }

  std::string line(std::string_view message, std::uint64_t session) const {
    std::string text = detail::cut_audio_message(core::utf8::to_valid(clean_line(message)));
    return fmt::format("{} run={} cs={} {}", rfc3339_millis(options.clock->wall_now()), run_id(),
                       session, text);
  }

  std::array<std::string, 2> header() const {
    const auto current = path();
    return {
        fmt::format(
            "[audio-diag] log_opened version={} pid={} os={} arch={} os_version={} kernel={} "
            "debug_build={} log_path={}",
            detail::version(), ::getpid(), detail::os_name(), detail::arch(),
            detail::quoted(detail::os_long_version()), detail::quoted(detail::kernel_version()),
            detail::is_debug_build() ? "true" : "false",
            current ? log_path_label(*current, data_folder) : std::string("unavailable")),
        "[audio-diag] privacy=no_audio_transcripts_tokens_or_raw_device_ids; device names have "
        "owner names redacted",
    };
  }

  // The fields below `mutex` are guarded by it; these helpers need it held.

  // Appends one line and its line feed; counts it only when the write succeeds.
  // Returns false when there is no file or the write failed.
  bool append(std::string line_text) {
    if (!file.is_open()) return false;
    line_text.push_back('\n');
    if (!detail::write_all_checked(file.get(), line_text)) return false;
    bytes_written += line_text.size();
    return true;
  }

  // Writes the header lines at the top of a newly opened file. They never start a
  // rotation themselves: if a rotation could not move an over-size file away, the
  // next ordinary line retries it instead of the header recursing.
  void append_header() {
    const std::uint64_t session = capture_session.load(std::memory_order_relaxed);
    for (const std::string& message : header()) append(line(message, session));
  }

  void open_file() {
    detail::AudioLogFile opened = detail::open_audio_log(path());
    file = std::move(opened.fd);
    bytes_written = opened.size_bytes;
    append_header();
  }

  // Writes one line and rotates once the file holds the limit or more.
  void write_line(std::string line_text) {
    if (!append(std::move(line_text))) return;
    if (bytes_written < detail::audio_log_limit_bytes) return;
    file = core::UniqueFd();
    detail::rotate_audio_log(*path());
    open_file();
  }

  void create_sink() {
    sink_created = true;
    window_start = options.clock->monotonic_now();
    open_file();
  }

  AudioLogOptions options;
  const std::optional<std::filesystem::path> data_folder;  // for the header's path label

  mutable std::once_flag run_id_once;
  mutable std::string run_id_text;  // written once under run_id_once
  std::atomic<std::uint64_t> capture_session{0};

  std::mutex mutex;  // the sink: guards every field below
  bool sink_created = false;
  core::clock::MonoTime window_start{};
  std::uint64_t bytes_written = 0;  // the current file's size as far as this log knows
  std::uint64_t suppressed_lines = 0;
  core::UniqueFd file;
  std::uint32_t lines_in_window = 0;
};

AudioLog::AudioLog(AudioLogOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

AudioLog::~AudioLog() = default;

void AudioLog::write_message(std::string_view message) noexcept {
  try {
    const std::uint64_t session = impl_->capture_session.load(std::memory_order_relaxed);
    if (impl_->options.detailed_log != nullptr)
      impl_->options.detailed_log->write("[audio-diag cs={}] {}", session, message);
    else
      logging::write("[audio-diag cs={}] {}", session, message);

    std::string line_text = impl_->line(message, session);
    std::lock_guard lock(impl_->mutex);
    if (!impl_->sink_created) impl_->create_sink();
    const core::clock::MonoTime now = impl_->options.clock->monotonic_now();
    if (now - impl_->window_start >= window_length) {
      impl_->window_start = now;
      impl_->lines_in_window = 0;
      if (impl_->suppressed_lines > 0) {
        impl_->write_line(impl_->line(
            fmt::format("[audio-diag] rate_limited suppressed_lines={}", impl_->suppressed_lines),
            session));
        impl_->suppressed_lines = 0;
      }
    }
    if (impl_->lines_in_window < max_lines_per_window) {
      ++impl_->lines_in_window;
      impl_->write_line(std::move(line_text));
    } else {
      ++impl_->suppressed_lines;
    }
  } catch (...) {
    // Out of memory: the line is lost, the caller goes on.
  }
}

std::optional<std::filesystem::path> AudioLog::log_path() const { return impl_->path(); }

std::string AudioLog::run_id() const { return impl_->run_id(); }

std::uint64_t AudioLog::capture_session() const {
  return impl_->capture_session.load(std::memory_order_relaxed);
}

std::uint64_t AudioLog::begin_capture_session() {
  return impl_->capture_session.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string AudioLog::line(std::string_view message) const {
  return impl_->line(message, capture_session());
}

std::array<std::string, 2> AudioLog::header() const { return impl_->header(); }

std::vector<std::filesystem::path> AudioLog::diagnostic_log_files() const {
  if (!impl_->options.log_folder) return {};
  return detail::existing_log_files(*impl_->options.log_folder);
}

}  // namespace logging
