// The last step of system-audio streaming: one 16 kHz chunk as 16-bit PCM
// handed to the PCM channel as a system-audio frame, with its speech state
// (unknown, no speech, speech) and capture time.
//
// The channel's answer is not looked at here: capture loops learn that the
// channel failed by asking it. Runs on the capture task; never blocks beyond
// the channel's own short locks.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"

namespace speaker::audio_dsp {

// Sends one system-audio frame (speaker::audio_ipc::send_speaker): the samples,
// the speech state and the chunk's audio-clock time in milliseconds; answers
// whether capture may go on.
using SendSpeaker = std::function<bool(std::vector<std::int16_t> samples,
                                       std::optional<bool> is_speech, std::uint64_t timestamp_ms)>;

// Converts each sample with to_pcm16 and sends the frame. An empty chunk sends
// nothing and fails with "Empty 16k audio buffer".
Status emit_16k_pcm(const SendSpeaker& send, std::span<const float> samples,
                    std::optional<bool> speech, std::uint64_t timestamp_ms);

}  // namespace speaker::audio_dsp
