// The end of a continuous-capture run that stops: the last five seconds as
// "continuous-recording-complete" (a base64 16-bit WAV at the source rate,
// levelled to 0.1), or "audio-encoding-error" ("No audio recorded" or
// "Encoding failed: {}"), then always "continuous-recording-stopped".
#pragma once
#include <cstdint>
#include <span>

#include "speaker/capture_common/capture_exit.h"
#include "speaker/continuous_capture/continuous/segmenter.h"

namespace speaker::continuous_capture::continuous::finalization {

inline constexpr float recording_level = 0.1f;

// Emits the end-of-recording events and returns `exit`.
capture_common::CaptureExit finish_capture(const EmitEvent& emit, std::uint32_t sample_rate,
                                           std::span<const float> recording,
                                           capture_common::CaptureExit exit);

}  // namespace speaker::continuous_capture::continuous::finalization
