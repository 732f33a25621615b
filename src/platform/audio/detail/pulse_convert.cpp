/*
 * Copies the fields of libpulse's device and server records into the program's own structs. The
 * converters go through text_or_empty, which makes a std::string of each C string and turns a null
 * one into an empty string. The copies matter because libpulse owns the records and keeps them
 * valid only while the callback that received them runs.
 */
#include "platform/audio/detail/pulse_convert.h"

namespace platform::audio::detail {

std::string property(pa_proplist* properties, const char* key) {
  if (properties == nullptr) return {};
  return text_or_empty(pa_proplist_gets(properties, key));
}

SinkInfo sink_from(const pa_sink_info& info) {
  SinkInfo sink;
  sink.index = info.index;
  sink.name = text_or_empty(info.name);
  sink.description = text_or_empty(info.description);
  sink.monitor_source = text_or_empty(info.monitor_source_name);
  sink.rate = info.sample_spec.rate;
  sink.channels = info.sample_spec.channels;
  return sink;
}

SourceInfo source_from(const pa_source_info& info) {
  SourceInfo source;
  source.index = info.index;
  source.name = text_or_empty(info.name);
  source.description = text_or_empty(info.description);
  // A source that monitors no sink carries PA_INVALID_INDEX here, so monitor_of_sink is left as
  // constructed.
  if (info.monitor_of_sink != PA_INVALID_INDEX)
    source.monitor_of_sink = text_or_empty(info.monitor_of_sink_name);
  source.rate = info.sample_spec.rate;
  source.channels = info.sample_spec.channels;
  source.form_factor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
  source.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
  return source;
}

ServerInfo server_from(const pa_server_info& info) {
  ServerInfo out;
  out.default_sink = text_or_empty(info.default_sink_name);
  out.default_source = text_or_empty(info.default_source_name);
  out.server_name = text_or_empty(info.server_name);
  out.server_version = text_or_empty(info.server_version);
  return out;
}

}  // namespace platform::audio::detail
