/*
 * Converts a non-empty block of float samples one for one to 16-bit PCM and moves it into the send
 * callback, whose result doesn't affect the returned status.
 */
#include "speaker/audio_dsp/emit.h"

#include <algorithm>

#include "speaker/audio_dsp/wav.h"

namespace speaker::audio_dsp {

Status emit_16k_pcm(const SendSpeaker& send, std::span<const float> samples,
                    std::optional<bool> speech, std::uint64_t timestamp_ms) {
  if (samples.empty()) return error("Empty 16k audio buffer");
  std::vector<std::int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), to_pcm16);
  (void)send(std::move(pcm), speech, timestamp_ms);
  return {};
}

}  // namespace speaker::audio_dsp
