#include "speaker/capture_common/streaming/app_stream.h"

#include <utility>

#include "speaker/audio_ipc/channel.h"

namespace speaker::capture_common {

audio_dsp::SendSpeaker speaker_sender(const App& app) {
  return [app](std::vector<std::int16_t> samples, std::optional<bool> is_speech,
               std::uint64_t timestamp_ms) {
    return speaker::audio_ipc::send_speaker(app, samples, is_speech, timestamp_ms);
  };
}

Status emit_16k_pcm(const App& app, std::span<const float> samples, std::optional<bool> speech,
                    std::uint64_t timestamp_ms) {
  return audio_dsp::emit_16k_pcm(speaker_sender(app), samples, speech, timestamp_ms);
}

std::vector<std::vector<float>> emit_streaming_chunks(const App& app, std::uint32_t source_rate,
                                                      std::span<const float> samples,
                                                      const StreamingStages& stages,
                                                      std::optional<bool> speech,
                                                      std::uint64_t timestamp_ms) {
  return emit_streaming_chunks(speaker_sender(app), source_rate, samples, stages, speech,
                               timestamp_ms);
}

std::vector<std::vector<float>> flush_streaming_chunks(const App& app, std::uint32_t source_rate,
                                                       std::span<const float> samples,
                                                       const StreamingStages& stages,
                                                       std::optional<bool> speech,
                                                       std::uint64_t timestamp_ms) {
  return flush_streaming_chunks(speaker_sender(app), source_rate, samples, stages, speech,
                                timestamp_ms);
}

}  // namespace speaker::capture_common
