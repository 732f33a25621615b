// Audio files decoded to samples: whatever the system's GStreamer plugins can
// decode (MP3, AAC in MP4/M4A, FLAC, Ogg Vorbis and Opus, WAV ...), as
// interleaved 32-bit floats at the file's own sample rate and channel count, so
// the caller resamples and mixes them the way it treats every other source.
//
// Outside input has a budget: the decoded samples are counted as they arrive
// and the decoding stops at `max_samples`, and the whole decode runs under a
// time limit. The file is opened by GStreamer's file source (read-only).
//
// Threads: any thread; decode() blocks its caller while GStreamer's own
// streaming threads decode (keep it on the blocking pool). GStreamer is
// initialised once per process, on the first call. Failures are texts:
// "no decoder for this file ({})", "the file holds no audio", "the decoded audio
// holds more than {} samples", "decoding took longer than {} ms",
// "the audio format changed inside the file", "the decoder failed: {}",
// "GStreamer is unavailable: {}".
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace platform::audio_file {

struct Decoded {
  std::vector<float> samples;  // interleaved, frame after frame
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

struct Limits {
  // Interleaved samples (all channels counted).
  std::size_t max_samples = std::size_t{48'000} * 2 * 600;  // ten minutes of 48 kHz stereo
  std::chrono::milliseconds time_limit = std::chrono::seconds(60);
};

Result<Decoded> decode(const std::filesystem::path& path, const Limits& limits = {});

}  // namespace platform::audio_file
