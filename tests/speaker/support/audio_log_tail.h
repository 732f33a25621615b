// The process's audio log, read back by tests of code that writes to it. Linking
// this file points the user's data folder (and home) of the test process at a
// fresh temporary folder before any test runs, so the log never lands in a real
// user folder; AudioLogTail then reads the messages written after it was made
// (every one, seen as it is written: the file drops lines beyond its rate limit).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace speaker_test {

class AudioLogTail {
 public:
  AudioLogTail();
  // The messages of the audio lines written since construction (or the last
  // call), without the time, run and session prefix.
  std::vector<std::string> messages();
  // Whether some message since construction equals `message`.
  bool saw(const std::string& message);

 private:
  std::size_t offset_ = 0;
  std::vector<std::string> seen_;
};

}  // namespace speaker_test
