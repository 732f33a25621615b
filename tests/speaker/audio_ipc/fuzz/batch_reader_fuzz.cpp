// libFuzzer target for the PCM batch reader: a read outside the input is a
// finding (AddressSanitizer), and whatever the reader accepts must
// write back, through the batch writer, to exactly the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "speaker/audio_ipc/batch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The last byte chooses whether a previous sequence (0) is known.
  std::optional<std::uint64_t> previous;
  if (size > 8 && (data[size - 1] & 1) != 0) previous = 0;
  const auto read = speaker::audio_ipc::read_batch(bytes, previous);
  if (!read.has_value()) return 0;
  const std::vector<std::uint8_t> written = speaker::audio_ipc::write_batch(read->frames);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) {
    std::fprintf(stderr, "accepted batch of %zu bytes writes back differently\n", size);
    std::abort();
  }
  return 0;
}
