#include "speaker/support/audio_log_tail.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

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

// Every audio message of the process, in the order written. The log file would
// drop lines past its 100 per second, which a whole test program easily writes.
struct AudioMessages {
  std::mutex mutex;
  std::vector<std::string> messages;  // guarded by mutex
};

AudioMessages& audio_messages() {
  static auto* const instance = new AudioMessages();  // outlives every writing thread
  return *instance;
}

void observe(std::string_view message) noexcept {
  try {
    AudioMessages& h = audio_messages();
    std::lock_guard lock(h.mutex);
    h.messages.emplace_back(message);
  } catch (...) {
  }
}

const bool observing = [] {
  logging::detail::set_audio_observer_for_tests(observe);
  return true;
}();

std::size_t audio_message_count() {
  AudioMessages& h = audio_messages();
  std::lock_guard lock(h.mutex);
  return h.messages.size();
}

}  // namespace

AudioLogTail::AudioLogTail() : offset_(audio_message_count()) {
  (void)scratch_folders;
  (void)observing;
}

std::vector<std::string> AudioLogTail::messages() {
  std::vector<std::string> out;
  {
    AudioMessages& h = audio_messages();
    std::lock_guard lock(h.mutex);
    if (h.messages.size() > offset_)
      out.assign(h.messages.begin() + static_cast<std::ptrdiff_t>(offset_), h.messages.end());
    offset_ = h.messages.size();
  }
  seen_.insert(seen_.end(), out.begin(), out.end());
  return out;
}

bool AudioLogTail::saw(const std::string& message) {
  (void)messages();
  return std::find(seen_.begin(), seen_.end(), message) != seen_.end();
}

}  // namespace speaker_test
