// One detailed log with its own environment, clock, log folder and error
// channel. The process-wide functions of logging.h wrap one instance built from
// the real environment; tests build their own.
//
// States: the environment switch starts unread and is read once, at the first
// enabled()/write()/initialize() (thread-safe); the relaunch switch starts off and
// is set at most once by enable_from_relaunch_request(); neither is ever cleared.
// The logger (log file and error channel) is opened under the mutex by the first
// line written while on, and stays open until the DetailedLog is destroyed.
//
// Any thread may call anything. A line is formatted before the mutex is taken
// and written with two writes under it (file, then error channel), so lines
// never interleave and both see the same order. Failures to create the folder,
// rotate or open the file are reported once on the error channel; they never
// reach the caller or the log file.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/env.h"
#include "logging/logging.h"

namespace logging {

// Receives each complete line (line feed included) meant for standard error.
using ErrorSink = std::function<void(std::string_view bytes)>;

struct DetailedLogOptions {
  // BRISVALE_LOG and the user's data folder (for path labels) come from here.
  // Must outlive the log.
  const core::env::Env* env = &core::env::system_env();
  // Timestamps and the relaunch request's age. Must outlive the log.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // The folder of "brisvale.log"; none: lines go to the error channel only.
  std::optional<std::filesystem::path> log_folder;
  // Empty: the process's standard error (a write-only handle on "/dev/stderr",
  // or file descriptor 2 when that cannot be opened); when that is a regular
  // file, descriptor 2 is switched to appending as the handle opens, so other
  // writers' lines and the log's never overwrite each other. Called under the
  // log's mutex, so it must not log.
  ErrorSink error_sink;
};

class DetailedLog {
 public:
  explicit DetailedLog(DetailedLogOptions options);
  ~DetailedLog();
  DetailedLog(const DetailedLog&) = delete;
  DetailedLog& operator=(const DetailedLog&) = delete;

  bool enabled() const;

  // Writes one log line when on; returns before formatting when off.
  template <class... Args>
  void write(fmt::format_string<Args...> format, Args&&... args) {
    if (!enabled()) return;
    if (auto message = detail::format_message<Args...>(format, std::forward<Args>(args)...))
      write_message(*message);
  }
  // Writes an already formatted message as one line when on.
  void write_message(std::string_view message) noexcept;

  void initialize();
  bool enable_from_relaunch_request();
  void write_session_header(std::string_view kind);

  std::optional<std::filesystem::path> log_path() const;
  // log_path_label against this log's user data folder.
  std::string log_path_label(const std::filesystem::path& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace logging
