#include "speaker/microphone/stream/paths_default.h"

#include "speaker/aec3_mic/engine/capture.h"
#include "speaker/vpio_mic/vpio_mic.h"

namespace speaker::microphone::stream {

types::Aec3Outcome default_run_aec3(const types::PathArgs& args) {
  return aec3_mic::engine::run_aec3_mic_capture(args);
}

std::optional<std::string> default_run_vpio(const types::PathArgs& args) {
  return vpio_mic::run_vpio_mic_capture(args);
}

}  // namespace speaker::microphone::stream
