// One audio log with its own environment, clock, log folder and detailed log to
// mirror into. The process-wide functions of audio_log.h wrap one instance built
// from the real environment; tests build their own.
//
// States: the run id is unset until the first audio line (or run_id()) fixes it
// from the wall clock. The sink (file, byte count, rate window) does not exist
// until the first audio line creates it: then the file is opened (rotated first
// when at the limit), the window starts, and the two header lines are written.
// From then on the file is open, or closed for good when an open failed (at
// first use or after a rotation): later lines are still counted against the
// window but written nowhere. The capture-session number only grows.
//
// Any thread may call anything. A line is built before the mutex is taken and
// written with one write under it, so lines never interleave and the window
// count is exact. The mirror into the detailed log runs before the audio log's
// mutex is taken, so the two logs' mutexes are never held together.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "logging/detailed_log.h"
#include "logging/logging.h"

namespace logging {

struct AudioLogOptions {
  // The user's data folder (for the path label of the header) comes from here.
  // Must outlive the log.
  const core::env::Env* env = &core::env::system_env();
  // Line times, the run id and the rate window. Must outlive the log.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // The folder of "audio-diagnostics.log"; none: lines are written nowhere.
  std::optional<std::filesystem::path> log_folder;
  // The detailed log that receives the mirror while it is on; none: the
  // process's detailed log (logging::write). Must outlive the log.
  DetailedLog* detailed_log = nullptr;
};

class AudioLog {
 public:
  explicit AudioLog(AudioLogOptions options);
  ~AudioLog();
  AudioLog(const AudioLog&) = delete;
  AudioLog& operator=(const AudioLog&) = delete;

  // Formats and writes one audio line; never fails toward the caller.
  template <class... Args>
  void write(fmt::format_string<Args...> format, Args&&... args) {
    if (auto message = detail::format_message<Args...>(format, std::forward<Args>(args)...))
      write_message(*message);
  }
  // Writes an already formatted message: the mirror, then the rate-limited line.
  void write_message(std::string_view message) noexcept;

  std::optional<std::filesystem::path> log_path() const;
  std::string run_id() const;
  std::uint64_t capture_session() const;
  std::uint64_t begin_capture_session();
  std::string line(std::string_view message) const;
  std::array<std::string, 2> header() const;
  std::vector<std::filesystem::path> diagnostic_log_files() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logging
