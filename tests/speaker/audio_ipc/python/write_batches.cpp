// Writes PCM batches for the Python decoder test: a four-frame batch of 512-sample
// frames alternating between the sources, then a one-frame batch, each preceded by
// its length as a little-endian u32. Frame k (from 0) holds the samples
// (k * 1000 + i) mod 65536 - 32768 for i = 0..511, sequence 100 + k and
// timestamp 1700000000000 + 32 k.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "speaker/audio_ipc/batch.h"

namespace ai = speaker::audio_ipc;

namespace {

ai::AudioPcmFrame make_frame(std::uint64_t k) {
  std::vector<std::int16_t> samples(512);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<std::int16_t>(static_cast<std::int64_t>((k * 1000 + i) % 65536) - 32768);
  }
  const bool mic = k % 2 == 1;
  ai::AudioPcmFrame f;
  f.payload = ai::pcm_to_bytes(samples);
  f.sequence = 100 + k;
  f.timestamp_ms = 1'700'000'000'000 + 32 * k;
  f.sample_rate = 16000;
  f.source = mic ? ai::source_mic : ai::source_speaker;
  f.flags = mic ? static_cast<std::uint8_t>(ai::speech_flags(true) | ai::flag_echo_cancelled)
                : ai::speech_flags(false);
  f.capture_path = mic ? ai::capture_path_code("aec3_software") : 0;
  return f;
}

void put(const std::vector<std::uint8_t>& batch) {
  const auto n = static_cast<std::uint32_t>(batch.size());
  const std::uint8_t length[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 24)};
  std::fwrite(length, 1, 4, stdout);
  std::fwrite(batch.data(), 1, batch.size(), stdout);
}

}  // namespace

int main() {
  std::vector<ai::AudioPcmFrame> four;
  for (std::uint64_t k = 0; k < 4; ++k) four.push_back(make_frame(k));
  put(ai::write_batch(four));
  put(ai::write_batch(std::vector{make_frame(4)}));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
