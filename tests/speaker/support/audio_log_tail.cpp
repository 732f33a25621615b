#include "speaker/support/audio_log_tail.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "logging/audio_log.h"

namespace speaker_test {
namespace {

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

AudioLogTail::AudioLogTail() : offset_(audio_message_count()) { (void)observing; }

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
