#include "speaker/commands/command/device.h"

namespace speaker::commands::command::device {

std::vector<AudioDeviceInfo> fixed_devices() {
  return {{"default", "System Default Microphone", "input", true},
          {"default", "System Default Output", "output", true}};
}

boost::asio::awaitable<std::vector<AudioDeviceInfo>> list_audio_devices() {
  co_return fixed_devices();
}

Result<std::uint32_t> sample_rate_of(platform::audio::AudioServer& server) {
  const auto devices = server.devices();
  if (!devices->known)
    return error("Failed to access system audio: " + std::string(not_known_text));
  if (devices->info.default_sink.empty())
    return error("Failed to access system audio: no default output device");
  const platform::audio::SinkInfo* sink = devices->default_sink();
  if (sink == nullptr)
    return error("Failed to get audio sample rate: No such output device: " +
                 devices->info.default_sink);
  return sink->rate;
}

bool system_audio_reachable(platform::audio::AudioServer& server) {
  const auto devices = server.devices();
  const platform::audio::SinkInfo* sink = devices->default_sink();
  return sink != nullptr && devices->source(sink->monitor_source) != nullptr;
}

Result<std::uint32_t> get_audio_sample_rate() { return sample_rate_of(*platform::audio::server()); }

bool check_system_audio_access() { return system_audio_reachable(*platform::audio::server()); }

boost::asio::awaitable<Status> request_system_audio_access() { co_return Status{}; }

}  // namespace speaker::commands::command::device
