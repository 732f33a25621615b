// The voice-processing microphone path on Linux: the operating system's echo
// cancellation is the sound server's own echo-cancelled source (PulseAudio's
// module-echo-cancel, which runs webrtc-audio-processing, or PipeWire's
// echo-cancel), when the user's configuration offers one. The application never
// loads server modules itself: without such a source the path fails with
// "set_vp_enabled failed: ..." and the attempt goes on with the raw path.
//
// The path records channel 0 of that source in reads of 1024 frames, resamples
// each read to 16 kHz and pushes it as a packet into the attempt's queue. It
// resolves "stream opened" once the stream runs, then watches the stop flag and
// the queue every 100 ms.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_server.h"
#include "speaker/microphone/paths.h"

namespace speaker::vpio_mic {

inline constexpr std::size_t read_frames = 1024;

// An echo-cancelled source among `sources` (a name or description holding
// "echo-cancel", "echo_cancel" or "echo cancel", ASCII case ignored; monitors
// never count), preferring the default source.
std::optional<platform::audio::SourceInfo> find_echo_cancelled_source(
    const std::vector<platform::audio::SourceInfo>& sources, std::string_view default_source);

// Channel 0 of one read: every stride-th sample from index 0.
std::vector<float> channel_zero(std::span<const float> interleaved, std::size_t stride);

// Nothing on a clean end, else the failure text (before the stream ran).
std::optional<std::string> run_vpio_mic_capture(
    const microphone::types::PathArgs& args,
    std::chrono::milliseconds tick = std::chrono::milliseconds(100));

}  // namespace speaker::vpio_mic
