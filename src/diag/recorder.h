// One diagnostic recorder with its own switch, environment, clock, folder and
// channel for refusals. The process-wide functions of diag.h wrap one recorder
// built from the real environment; tests build their own.
//
// The folder is chosen once, at construction. The switch is an atomic flag read
// without a lock. Any thread may record; records are independent appends.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"
#include "diag/diag.h"

namespace diag {

// The per-user record folder: "$XDG_RUNTIME_DIR/brisvale-diag" when that variable
// holds an absolute path, else "/tmp/brisvale-diag-<effective uid>".
std::filesystem::path default_folder(const core::env::Env& env);

// Receives a message for the detailed log (called on the recording thread).
using ReportSink = std::function<void(std::string_view message)>;

struct RecorderOptions {
  // XDG_RUNTIME_DIR comes from here. Must outlive the recorder.
  const core::env::Env* env = &core::env::system_env();
  // ts (wall clock) and timers (monotonic clock). Must outlive the recorder.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // The record folder; none: default_folder(*env).
  std::optional<std::filesystem::path> folder;
  // Where the first refusal of the folder is noted; empty: the detailed log.
  ReportSink report;
};

class Recorder {
 public:
  explicit Recorder(RecorderOptions options);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void set_enabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }

  Status log_inner(std::string_view phase, std::string_view event,
                   std::span<const std::string> items);
  void log(std::string_view phase, std::string_view event);
  void log_kv(std::string_view phase, std::span<const KeyValue> pairs);
  void log_kv(std::string_view phase, std::initializer_list<KeyValue> pairs);

  const std::filesystem::path& folder() const { return folder_; }
  // "index-<pid>.log" in the folder, for the calling process.
  std::filesystem::path file() const;
  const core::clock::Clock& clock() const { return *options_.clock; }

 private:
  Status write_record(std::string_view phase, std::string_view event,
                      std::span<const std::string> items);
  void report_refusal(std::string_view problem);

  RecorderOptions options_;
  std::filesystem::path folder_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> refusal_reported_{false};
};

}  // namespace diag
