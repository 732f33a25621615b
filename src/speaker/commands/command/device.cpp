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
  auto info = server.server_info();
  if (!info) return error("Failed to access system audio: " + info.error());
  if (info->default_sink.empty())
    return error("Failed to access system audio: no default output device");
  auto sink = server.sink_by_name(info->default_sink);
  if (!sink) return error("Failed to get audio sample rate: " + sink.error());
  return sink->rate;
}

bool system_audio_reachable(platform::audio::AudioServer& server) {
  auto sink = platform::audio::default_sink(server);
  if (!sink || sink->monitor_source.empty()) return false;
  return server.source_by_name(sink->monitor_source).has_value();
}

Result<std::uint32_t> get_audio_sample_rate() { return sample_rate_of(*platform::audio::server()); }

bool check_system_audio_access() { return system_audio_reachable(*platform::audio::server()); }

boost::asio::awaitable<Status> request_system_audio_access() { co_return Status{}; }

}  // namespace speaker::commands::command::device
