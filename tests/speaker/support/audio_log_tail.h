// The process's audio log, read back by tests of code that writes to it:
// AudioLogTail reads the messages written after it was made (every one, seen as
// it is written: the file drops lines beyond its rate limit). The log itself
// lands in the test program's scratch home (tests/support/scratch_home.cpp).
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
