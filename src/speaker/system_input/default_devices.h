// The default-device questions capture code polls, answered from the device
// snapshot the sound server's events keep current (platform::audio::
// AudioServer::devices()), so a poll costs no round trip. Devices are compared
// by name (the sink's or source's name is its identity). While the snapshot is
// unknown (no connection yet, or the server went away) there is "no device":
// the identity is absent and "changed" is false.
//
// Any thread; never waits for the server.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/audio_server.h"

namespace speaker::system_input {

// The name of the default source (input) or sink (output).
std::optional<std::string> default_input_device_identity(platform::audio::AudioServer& server);
std::optional<std::string> default_output_device_identity(platform::audio::AudioServer& server);

// True when the current default differs from `uid` (byte comparison); false when
// it is equal or cannot be read.
bool default_input_device_changed_from(platform::audio::AudioServer& server, std::string_view uid);
bool default_output_device_changed_from(platform::audio::AudioServer& server, std::string_view uid);

// True when the default source is a built-in device (form factor "internal", or
// on the "pci" bus) with more than one channel: a raw microphone array.
bool default_input_is_raw_builtin_array(platform::audio::AudioServer& server);

// The same on the process-wide server.
std::optional<std::string> default_input_device_identity();
bool default_input_device_changed_from(std::string_view uid);
bool default_output_device_changed_from(std::string_view uid);
bool default_input_is_raw_builtin_array();

}  // namespace speaker::system_input
