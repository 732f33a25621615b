// System-audio streaming into the application's ordered PCM channel: the same
// steps as streaming_chunks.h and the 16 kHz send of audio_dsp/emit.h, with
// each frame handed to speaker::audio_ipc::send_speaker for `app` (queued for
// the channel, or a JSON event before any channel was registered).
//
// Runs on the calling capture task; the channel's answer is not looked at
// (capture loops ask speaker::audio_ipc::transport_failed).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "speaker/audio_dsp/emit.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/streaming/streaming_chunks.h"

namespace speaker::capture_common {

// The PCM channel's system-audio send for `app`.
audio_dsp::SendSpeaker speaker_sender(const App& app);

// emit_16k_pcm for `app`: "Empty 16k audio buffer" for an empty chunk.
Status emit_16k_pcm(const App& app, std::span<const float> samples, std::optional<bool> speech,
                    std::uint64_t timestamp_ms);

std::vector<std::vector<float>> emit_streaming_chunks(const App& app, std::uint32_t source_rate,
                                                      std::span<const float> samples,
                                                      const StreamingStages& stages,
                                                      std::optional<bool> speech,
                                                      std::uint64_t timestamp_ms);

std::vector<std::vector<float>> flush_streaming_chunks(const App& app, std::uint32_t source_rate,
                                                       std::span<const float> samples,
                                                       const StreamingStages& stages,
                                                       std::optional<bool> speech,
                                                       std::uint64_t timestamp_ms);

}  // namespace speaker::capture_common
