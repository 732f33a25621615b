// From libpulse's device records to ours, shared by the queries and the watch.
// Called on the loop thread, inside the operation's callback.
#pragma once
#include <pulse/pulseaudio.h>

#include <string>

#include "platform/audio/audio_server.h"

namespace platform::audio::detail {

inline std::string text_or_empty(const char* text) {
  return text == nullptr ? std::string() : text;
}

// A property of a proplist, empty when absent.
std::string property(pa_proplist* properties, const char* key);

SinkInfo sink_from(const pa_sink_info& info);
SourceInfo source_from(const pa_source_info& info);
ServerInfo server_from(const pa_server_info& info);

}  // namespace platform::audio::detail
