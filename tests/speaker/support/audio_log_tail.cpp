#include "speaker/support/audio_log_tail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/audio_log.h"

namespace speaker_test {
namespace {

namespace fs = std::filesystem;

fs::path& scratch_root() {
  static auto* root = new fs::path;
  return *root;
}

pid_t& scratch_owner() {
  static pid_t owner = 0;
  return owner;
}

// Removes the scratch folder when the process that made it exits normally; a
// forked child that exits through exit() leaves its parent's folder alone.
void remove_scratch() {
  if (::getpid() != scratch_owner()) return;
  std::error_code ignored;
  fs::remove_all(scratch_root(), ignored);
}

// Runs at load time, before main and before any audio line.
const bool scratch_folders = [] {
  const fs::path root =
      fs::temp_directory_path() / ("bv-speaker-test-" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  fs::create_directories(root / "home");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  scratch_root() = root;
  scratch_owner() = ::getpid();
  std::atexit(remove_scratch);
  return true;
}();

std::string read_all() {
  const auto path = logging::audio_log_path();
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

AudioLogTail::AudioLogTail() : offset_(read_all().size()) { (void)scratch_folders; }

std::vector<std::string> AudioLogTail::messages() {
  const std::string all = read_all();
  std::vector<std::string> out;
  if (all.size() <= offset_) return out;
  std::istringstream lines(all.substr(offset_));
  offset_ = all.size();
  std::string line;
  while (std::getline(lines, line)) {
    // "<time> run=<id> cs=<n> <message>"
    const std::size_t run = line.find(" run=");
    if (run == std::string::npos) continue;
    const std::size_t cs = line.find(' ', run + 1);
    if (cs == std::string::npos) continue;
    const std::size_t message = line.find(' ', cs + 1);
    if (message == std::string::npos) continue;
    std::string text = line.substr(message + 1);
    // The header lines of a newly opened file are not messages.
    if (text.starts_with("[audio-diag] log_opened") || text.starts_with("[audio-diag] privacy="))
      continue;
    out.push_back(std::move(text));
  }
  seen_.insert(seen_.end(), out.begin(), out.end());
  return out;
}

bool AudioLogTail::saw(const std::string& message) {
  (void)messages();
  return std::find(seen_.begin(), seen_.end(), message) != seen_.end();
}

}  // namespace speaker_test
