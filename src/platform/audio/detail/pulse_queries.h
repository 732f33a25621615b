// The device queries of the PulseAudio back end, each one bounded round trip.
#pragma once
#include <string_view>
#include <vector>

#include "platform/audio/audio_server.h"
#include "platform/audio/detail/pulse_loop.h"

namespace platform::audio::detail {

Result<ServerInfo> query_server_info(PulseLoop& loop);
Result<std::vector<SinkInfo>> query_sinks(PulseLoop& loop);
Result<std::vector<SourceInfo>> query_sources(PulseLoop& loop);
Result<SinkInfo> query_sink(PulseLoop& loop, std::string_view name);
Result<SourceInfo> query_source(PulseLoop& loop, std::string_view name);
Result<std::vector<ClientStream>> query_sink_inputs(PulseLoop& loop);
Result<std::vector<ClientStream>> query_source_outputs(PulseLoop& loop);

}  // namespace platform::audio::detail
