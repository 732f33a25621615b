// A detailed log in a temporary folder, with a fake environment, a manual clock
// and its standard-error output captured, so a test states only what it checks;
// and an audio log beside it that mirrors into such a detailed log.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "logging/audio_log_instance.h"
#include "logging/detailed_log.h"
#include "support/files.h"

namespace logging_test {

using ::test_support::read_file;
using ::test_support::split_lines;
using ::test_support::TempDir;
using ::test_support::write_file;

// The message part of a log line: what follows the "] " that ends the prefix.
std::string message_of(std::string_view line);
std::vector<std::string> messages_of(const std::vector<std::string>& lines);
// Permission bits of a path.
unsigned mode_of(const std::filesystem::path& path);
// Output of a shell command, trimmed of its final line feed.
std::string run_command(const std::string& command);

struct LogSetup {
  std::optional<std::string> switch_value = "1";  // BRISVALE_LOG; nothing: unset
  bool has_folder = true;                         // false: no log folder at all
  std::optional<std::filesystem::path> folder;    // instead of <data>/Brisvale/logs
};

class TestLog {
 public:
  explicit TestLog(LogSetup setup = {});

  logging::DetailedLog& log() { return *log_; }
  core::clock::ManualClock& clock() { return clock_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  // The user's data folder ($XDG_DATA_HOME).
  std::filesystem::path data_folder() const { return dir_.path() / "data"; }
  // <data>/Brisvale/logs, or the folder given in the setup.
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "brisvale.log"; }

  std::string error_text() const;
  std::vector<std::string> error_lines() const { return split_lines(error_text()); }
  std::vector<std::string> file_lines() const { return split_lines(read_file(file())); }

 private:
  TempDir dir_;
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::string error_text_;  // guarded by mutex_
  std::unique_ptr<logging::DetailedLog> log_;
};

// An audio log in a temporary folder with a manual clock, mirroring into a
// detailed log of its own (off unless the setup switches it on).
struct AudioSetup {
  bool detailed_on = false;                     // BRISVALE_LOG of the mirror's detailed log
  bool has_folder = true;                       // false: no log folder at all
  std::optional<std::filesystem::path> folder;  // instead of <data>/Brisvale/logs
};

class TestAudioLog {
 public:
  explicit TestAudioLog(AudioSetup setup = {});

  logging::AudioLog& log() { return *log_; }
  TestLog& detailed() { return detailed_; }
  core::clock::ManualClock& clock() { return detailed_.clock(); }
  const std::filesystem::path& folder() const { return detailed_.folder(); }
  std::filesystem::path file() const { return folder() / "audio-diagnostics.log"; }
  std::filesystem::path numbered(int n) const {
    return folder() / ("audio-diagnostics." + std::to_string(n) + ".log");
  }
  std::vector<std::string> file_lines() const { return split_lines(read_file(file())); }
  // The messages of the current file, each without its time, run id and session.
  std::vector<std::string> file_messages() const;

 private:
  TestLog detailed_;
  core::env::FakeEnv env_;
  std::unique_ptr<logging::AudioLog> log_;
};

// Parts of an audio line: "<time> run=<run id> cs=<session> <message>".
struct AudioLineParts {
  std::string time, run_id, session, message;
};
// The parts of `line`; a line of another shape fails the test and gives nothing.
std::optional<AudioLineParts> parse_audio_line(const std::string& line);

}  // namespace logging_test
