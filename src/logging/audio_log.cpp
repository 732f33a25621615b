#include "logging/audio_log.h"

#include <atomic>

#include "logging/audio_log_instance.h"
#include "logging/log_files.h"

namespace logging {
namespace {

// The process's audio log, built from the real environment at its first use.
// Never destroyed: capture threads may outlive main(). It mirrors into the
// process's detailed log.
AudioLog& process_audio_log() {
  static AudioLog* const log = new AudioLog(AudioLogOptions{
      .env = &core::env::system_env(),
      .clock = &core::clock::system_clock(),
      .log_folder = log_folder(core::env::system_env()),
      .detailed_log = nullptr,
  });
  return *log;
}

}  // namespace

namespace detail {

namespace {
std::atomic<AudioObserver> audio_observer{nullptr};
}  // namespace

void write_audio_message(std::string_view message) noexcept {
  if (const AudioObserver observer = audio_observer.load(std::memory_order_acquire))
    observer(message);
  process_audio_log().write_message(message);
}

void set_audio_observer_for_tests(AudioObserver observer) noexcept {
  audio_observer.store(observer, std::memory_order_release);
}

}  // namespace detail

std::optional<std::filesystem::path> audio_log_path() { return process_audio_log().log_path(); }

std::string audio_run_id() { return process_audio_log().run_id(); }

std::uint64_t audio_capture_session() { return process_audio_log().capture_session(); }

std::uint64_t begin_audio_capture_session() { return process_audio_log().begin_capture_session(); }

std::string audio_line(std::string_view message) { return process_audio_log().line(message); }

std::array<std::string, 2> audio_log_header() { return process_audio_log().header(); }

std::vector<std::filesystem::path> diagnostic_log_files() {
  return process_audio_log().diagnostic_log_files();
}

}  // namespace logging
