#include <string>

#include "core/utf8.h"
#include "speaker/microphone/types.h"

namespace speaker::microphone::types {

bool is_switch_on(std::optional<std::string_view> value) {
  if (!value || !core::utf8::is_valid(*value)) return true;
  std::string lowered(core::utf8::trim_white_space(*value));
  if (lowered.empty()) return true;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered != "0" && lowered != "no" && lowered != "off" && lowered != "false";
}

bool aec3_mic_enabled(const core::env::Env& env) { return is_switch_on(env.get("BRISVALE_AEC3")); }

bool vpio_mic_enabled(const core::env::Env& env) { return is_switch_on(env.get("BRISVALE_VPIO")); }

}  // namespace speaker::microphone::types
