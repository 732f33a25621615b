#include "meeting_detector/detail/audio_activity.h"

#include <utility>
#include <vector>

namespace meeting_detector::detail {
namespace {

void add_programs(std::vector<std::string>& out,
                  const std::vector<platform::audio::ClientStream>& streams) {
  for (const platform::audio::ClientStream& stream : streams) {
    if (stream.corked) continue;
    if (!stream.app_name.empty()) out.push_back(stream.app_name);
    if (!stream.process_binary.empty()) out.push_back(stream.process_binary);
  }
}

}  // namespace

Result<linux_probe::AudioActivity> audio_activity(platform::audio::AudioServer& server) {
  BV_ASSIGN_OR_RETURN(platform::audio::SinkInfo sink, platform::audio::default_sink(server));
  BV_ASSIGN_OR_RETURN(std::vector<platform::audio::ClientStream> playing,
                      server.list_sink_inputs());
  linux_probe::AudioActivity activity;
  for (const platform::audio::ClientStream& stream : playing) {
    if (stream.device == sink.index && !stream.corked) activity.output_running = true;
  }
  if (!activity.output_running) return activity;
  add_programs(activity.stream_programs, playing);
  BV_ASSIGN_OR_RETURN(std::vector<platform::audio::ClientStream> recording,
                      server.list_source_outputs());
  add_programs(activity.stream_programs, recording);
  return activity;
}

}  // namespace meeting_detector::detail
