// The attempt's own echo-cancelling and voice-processing paths, used when the
// attempt's environment does not replace them.
#pragma once
#include <optional>
#include <string>

#include "speaker/microphone/paths.h"

namespace speaker::microphone::stream {

types::Aec3Outcome default_run_aec3(const types::PathArgs& args);
std::optional<std::string> default_run_vpio(const types::PathArgs& args);

}  // namespace speaker::microphone::stream
