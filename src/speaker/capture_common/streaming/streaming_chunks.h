// System-audio streaming: each captured block at the device's rate becomes
// 16 kHz chunks, each with a speech flag, delivered to the web interface as a
// system-audio PCM frame and offered to speaker diarization.
//
// Chunks come from the streaming denoiser when there is one (complete
// 512-sample chunks, possibly none per block), else from one plain resample of
// the whole block; an optional noise-cancel session then regroups them. The
// flag is the caller's when given, else the tagger's; without either the frame
// says "not judged" and diarization hears "no speech". Timestamps start at the
// block's time and rise 32 ms per chunk.
//
// Runs on the calling capture task; keeps no state of its own (the denoiser,
// session and tagger carry theirs). Delivery failures are not seen here: the
// capture loop asks the channel.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio_denoise/streaming.h"
#include "speaker/audio_dsp/emit.h"
#include "speaker/capture_common/streaming/speech_tagger.h"
#include "speaker/vora/session.h"

namespace speaker::capture_common {

inline constexpr std::uint64_t chunk_ms = 32;

struct StreamingStages {
  audio_denoise::StreamingNoiseSuppressor* denoiser = nullptr;
  speaker::vora::VoraSession* noise_cancel = nullptr;
  StreamingSpeechTagger* tagger = nullptr;
};

// emit_streaming_chunks: the chunks delivered for one block, in order.
std::vector<std::vector<float>> emit_streaming_chunks(
    const audio_dsp::SendSpeaker& send, std::uint32_t source_rate, std::span<const float> samples,
    const StreamingStages& stages, std::optional<bool> speech, std::uint64_t timestamp_ms);

// flush_streaming_chunks: the same for the last samples of a stream, which
// also drains the denoiser (the last chunk zero-filled) and resets the
// noise-cancel session.
std::vector<std::vector<float>> flush_streaming_chunks(
    const audio_dsp::SendSpeaker& send, std::uint32_t source_rate, std::span<const float> samples,
    const StreamingStages& stages, std::optional<bool> speech, std::uint64_t timestamp_ms);

}  // namespace speaker::capture_common
