// A diagnostic recorder in a temporary folder with a fake environment, a manual
// clock and its refusal reports captured, and readers for what it wrote.
#pragma once
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "diag/recorder.h"
#include "support/files.h"

namespace diag_test {

using ::test_support::read_file;
using ::test_support::split_lines;
using ::test_support::TempDir;
using ::test_support::write_file;

// Permission bits of a path (not following a symbolic link).
unsigned mode_of(const std::filesystem::path& path);
// Each line parsed as JSON with its members in their written order; a line that
// is not valid JSON fails the test and parses as null.
std::vector<nlohmann::ordered_json> parse_lines(const std::vector<std::string>& lines);

class TestRecorder {
 public:
  // Records into <temp>/records, unless `folder` names another place.
  explicit TestRecorder(std::optional<std::filesystem::path> folder = std::nullopt);

  diag::Recorder& recorder() { return *recorder_; }
  core::clock::ManualClock& clock() { return clock_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& folder() const { return recorder_->folder(); }
  std::filesystem::path file() const { return recorder_->file(); }

  std::vector<std::string> lines() const { return split_lines(read_file(file())); }
  std::vector<nlohmann::ordered_json> records() const { return parse_lines(lines()); }
  std::vector<std::string> reports() const;

 private:
  TempDir dir_;
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;  // guarded by mutex_
  std::unique_ptr<diag::Recorder> recorder_;
};

}  // namespace diag_test
