#include "platform/audio/audio_server.h"

#include <mutex>

#include "platform/audio/pulse_server.h"

namespace platform::audio {

namespace {

struct ServerSlot {
  std::mutex mutex;
  std::shared_ptr<AudioServer> installed;  // guarded by mutex
  std::shared_ptr<AudioServer> pulse;      // guarded by mutex; made at first use
};

ServerSlot& slot() {
  static ServerSlot* const instance = new ServerSlot();  // outlives every static user
  return *instance;
}

}  // namespace

std::shared_ptr<AudioServer> server() {
  ServerSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.installed) return s.installed;
  if (!s.pulse) s.pulse = make_pulse_server();
  return s.pulse;
}

void install_server(std::shared_ptr<AudioServer> replacement) {
  ServerSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.installed = std::move(replacement);
}

Result<SinkInfo> default_sink(AudioServer& server) {
  BV_ASSIGN_OR_RETURN(ServerInfo info, server.server_info());
  if (info.default_sink.empty()) return error("no default output device");
  return server.sink_by_name(info.default_sink);
}

Result<SourceInfo> default_source(AudioServer& server) {
  BV_ASSIGN_OR_RETURN(ServerInfo info, server.server_info());
  if (info.default_source.empty()) return error("no default input device");
  return server.source_by_name(info.default_source);
}

}  // namespace platform::audio
