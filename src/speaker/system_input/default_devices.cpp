/*
 * Answers each question from a snapshot fetched for that call. The change tests build on the
 * identity functions, so an unknown snapshot or an empty name first becomes an absent identity and
 * then "not changed". The overloads without a server argument forward to the process-wide one.
 */
#include "speaker/system_input/default_devices.h"

namespace speaker::system_input {

using platform::audio::AudioServer;

std::optional<std::string> default_input_device_identity(AudioServer& server) {
  const auto devices = server.devices();
  if (!devices->known || devices->info.default_source.empty()) return std::nullopt;
  return devices->info.default_source;
}

std::optional<std::string> default_output_device_identity(AudioServer& server) {
  const auto devices = server.devices();
  if (!devices->known || devices->info.default_sink.empty()) return std::nullopt;
  return devices->info.default_sink;
}

bool default_input_device_changed_from(AudioServer& server, std::string_view uid) {
  const auto current = default_input_device_identity(server);
  // An absent identity must not count as a change: for uid "a", a lost connection gives false,
  // while a default named "b" gives true.
  return current.has_value() && *current != uid;
}

bool default_output_device_changed_from(AudioServer& server, std::string_view uid) {
  const auto current = default_output_device_identity(server);
  return current.has_value() && *current != uid;
}

bool default_input_is_raw_builtin_array(AudioServer& server) {
  const auto devices = server.devices();
  const platform::audio::SourceInfo* source = devices->default_source();
  if (source == nullptr) return false;
  // Either mark is enough, so a source without the "internal" form factor still counts through its
  // bus.
  const bool builtin = source->form_factor == "internal" || source->bus == "pci";
  // A mono built-in source gives false, a two-channel one true.
  return builtin && source->channels > 1;
}

std::optional<std::string> default_input_device_identity() {
  return default_input_device_identity(*platform::audio::server());
}

bool default_input_device_changed_from(std::string_view uid) {
  return default_input_device_changed_from(*platform::audio::server(), uid);
}

bool default_output_device_changed_from(std::string_view uid) {
  return default_output_device_changed_from(*platform::audio::server(), uid);
}

bool default_input_is_raw_builtin_array() {
  return default_input_is_raw_builtin_array(*platform::audio::server());
}

}  // namespace speaker::system_input
