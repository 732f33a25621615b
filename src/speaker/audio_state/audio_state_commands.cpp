#include "speaker/audio_state/audio_state_commands.h"

#include "speaker/microphone/types.h"

namespace speaker::audio_state {

boost::asio::awaitable<Result<VadConfig>> get_vad_config(std::shared_ptr<AudioState> state) {
  co_return state->vad_config->get();
}

boost::asio::awaitable<Status> update_vad_config(std::shared_ptr<AudioState> state,
                                                 VadConfig config) {
  if (Status valid = validate_update(config); !valid.has_value()) co_return valid;
  state->vad_config->set(config);
  co_return Status{};
}

boost::asio::awaitable<Result<bool>> get_capture_status(std::shared_ptr<AudioState> state) {
  co_return state->is_capturing->get();
}

bool dev_e2e_screen_off_for(bool dev_build, const core::env::Env& env) {
  if (!dev_build) return false;
  const std::optional<std::string> value = env.get("BRISVALE_E2E_SCREEN_OFF");
  return value.has_value() && *value == "1";
}

bool dev_e2e_screen_off() {
  return dev_e2e_screen_off_for(speaker::microphone::types::dev_build(), core::env::system_env());
}

}  // namespace speaker::audio_state
