// Which system-audio captures get the streaming denoiser, and the debug-audio
// switch of the capture loops. Any thread; the switch reads the environment
// at every call.
#pragma once
#include <cstdint>
#include <memory>

#include "audio_denoise/streaming.h"
#include "core/env.h"

namespace speaker::capture_common {

inline constexpr std::uint32_t min_denoiser_rate = 8'000;
inline constexpr std::uint32_t max_denoiser_rate = 96'000;

// build_streaming_denoiser: a suppressor for `source_rate` when `enabled` and
// the rate is within 8000 ... 96000 Hz; otherwise none (capture goes on
// without one).
std::unique_ptr<audio_denoise::StreamingNoiseSuppressor> build_streaming_denoiser(
    bool enabled, std::uint32_t source_rate);

// debug_audio_enabled: BRISVALE_DEBUG_AUDIO, trimmed and lower-cased, is "1",
// "on", "yes" or "true". Unset, not valid UTF-8, or anything else: off.
bool debug_audio_enabled(const core::env::Env& env = core::env::system_env());

}  // namespace speaker::capture_common
