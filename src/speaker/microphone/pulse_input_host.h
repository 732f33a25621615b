// The sound server's sources as the microphone's input devices: the default
// source, and every source that is not a sink's monitor, named by description
// and name ("Desk microphone (alsa_input.usb-...)"), so BRISVALE_MIC_DEVICE may
// match either.
#pragma once
#include <optional>
#include <vector>

#include "platform/audio/audio_server.h"
#include "speaker/microphone/types.h"

namespace speaker::microphone::types {

class PulseInputHost final : public InputHost {
 public:
  explicit PulseInputHost(platform::audio::AudioServer& server) : server_(&server) {}
  std::optional<InputDevice> default_input_device() override;
  Result<std::vector<InputDevice>> input_devices() override;

 private:
  platform::audio::AudioServer* server_;
};

}  // namespace speaker::microphone::types
