/*
 * Presents the sound server's sources as input devices, with the source name as id and a label as
 * display name, asking the server anew on each call.
 */
#include "speaker/microphone/pulse_input_host.h"

namespace speaker::microphone::types {
namespace {

std::string label(const platform::audio::SourceInfo& source) {
  return source.description.empty() ? source.name : source.description + " (" + source.name + ")";
}

}  // namespace

std::optional<InputDevice> PulseInputHost::default_input_device() {
  Result<platform::audio::SourceInfo> source = platform::audio::default_source(*server_);
  // The error text is dropped: the caller learns only that there is no default device.
  if (!source) return std::nullopt;
  return InputDevice{source->name, label(*source)};
}

Result<std::vector<InputDevice>> PulseInputHost::input_devices() {
  BV_ASSIGN_OR_RETURN(std::vector<platform::audio::SourceInfo> sources, server_->list_sources());
  std::vector<InputDevice> devices;
  for (const platform::audio::SourceInfo& source : sources) {
    // A monitor carries a sink's output, not a microphone.
    if (source.monitor_of_sink) continue;
    devices.push_back({source.name, label(source)});
  }
  return devices;
}

}  // namespace speaker::microphone::types
