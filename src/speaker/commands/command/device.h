// The interface's device commands: the fixed device list, the rate of system
// audio (the default output's), whether system audio can be reached, and the
// access request, which has nothing to ask for on Linux (any program may record
// an output's monitor) and answers null at once.
//
// get_audio_sample_rate and check_system_audio_access answer on the calling
// thread (the main loop) from the device snapshot the sound server's events
// keep current, so they never wait for the server; the others run as tasks.
// None touches capture state.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/audio/audio_server.h"

namespace speaker::commands::command::device {

struct AudioDeviceInfo {
  std::string id;
  std::string name;
  std::string kind;  // "input" or "output"
  bool is_default = false;
  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

constexpr auto json_record(core::json::Tag<AudioDeviceInfo>) {
  using core::json::field;
  return core::json::record<AudioDeviceInfo>(
      "AudioDeviceInfo", field<&AudioDeviceInfo::id>("id"), field<&AudioDeviceInfo::name>("name"),
      field<&AudioDeviceInfo::kind>("kind"), field<&AudioDeviceInfo::is_default>("is_default"));
}

// The status error while the sound server has not been heard from (not yet, or
// not since it went away).
inline constexpr std::string_view not_known_text = "the sound server does not answer";

// The two fixed entries: the default microphone and the default output.
std::vector<AudioDeviceInfo> fixed_devices();

boost::asio::awaitable<std::vector<AudioDeviceInfo>> list_audio_devices();
Result<std::uint32_t> get_audio_sample_rate();
bool check_system_audio_access();
boost::asio::awaitable<Status> request_system_audio_access();

// The same against a given server.
Result<std::uint32_t> sample_rate_of(platform::audio::AudioServer& server);
bool system_audio_reachable(platform::audio::AudioServer& server);

}  // namespace speaker::commands::command::device
