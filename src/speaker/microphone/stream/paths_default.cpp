#include "speaker/microphone/stream/paths_default.h"

namespace speaker::microphone::stream {

types::Aec3Outcome default_run_aec3(const types::PathArgs&) {
  return {types::Aec3OutcomeKind::Unavailable, "AEC3 pipeline build failed: no echo canceller"};
}

std::optional<std::string> default_run_vpio(const types::PathArgs&) {
  return std::string("set_vp_enabled failed: no echo-cancelled source");
}

}  // namespace speaker::microphone::stream
