#include "speaker/continuous_capture/continuous/finalization.h"

#include "core/json.h"
#include "speaker/audio_dsp/level.h"
#include "speaker/audio_dsp/wav.h"

namespace speaker::continuous_capture::continuous::finalization {

capture_common::CaptureExit finish_capture(const EmitEvent& emit, std::uint32_t sample_rate,
                                           std::span<const float> recording,
                                           capture_common::CaptureExit exit) {
  if (!recording.empty()) {
    const auto normalized = audio_dsp::normalize_audio_level(recording, recording_level);
    const Result<std::string> wav = audio_dsp::samples_to_wav_b64(sample_rate, normalized);
    if (wav) {
      emit("continuous-recording-complete", core::json::write(*wav));
    } else {
      emit("audio-encoding-error", core::json::write("Encoding failed: " + wav.error()));
    }
  } else {
    emit("audio-encoding-error", core::json::write(std::string("No audio recorded")));
  }
  emit("continuous-recording-stopped", "null");
  return exit;
}

}  // namespace speaker::continuous_capture::continuous::finalization
