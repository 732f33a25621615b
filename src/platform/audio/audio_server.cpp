/*
 * Keeps the process-wide sound server and finds devices by name, either in a snapshot or by asking
 * the server. Creation happens under the slot's lock, so threads that race for the first call
 * share one PulseAudio server.
 */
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
  // The `pulse` member is left alone, so null brings back the server made earlier instead of a
  // second one.
  s.installed = std::move(replacement);
}

namespace {

template <class T>
const T* named(const std::vector<T>& items, std::string_view name) {
  // An empty name stands for "no default" and must not match an item whose own name is empty. The
  // pointer returned leads into the vector, so it is good only while the snapshot lives.
  if (name.empty()) return nullptr;
  for (const T& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

}  // namespace

const SinkInfo* DeviceSnapshot::sink(std::string_view name) const { return named(sinks, name); }

const SourceInfo* DeviceSnapshot::source(std::string_view name) const {
  return named(sources, name);
}

const SinkInfo* DeviceSnapshot::default_sink() const { return sink(info.default_sink); }

const SourceInfo* DeviceSnapshot::default_source() const { return source(info.default_source); }

Result<SinkInfo> default_sink(AudioServer& server) {
  BV_ASSIGN_OR_RETURN(ServerInfo info, server.server_info());
  if (info.default_sink.empty()) return error("no default output device");
  // This is a second round trip, so the devices may have changed since the first; its error is
  // passed on unchanged.
  return server.sink_by_name(info.default_sink);
}

Result<SourceInfo> default_source(AudioServer& server) {
  BV_ASSIGN_OR_RETURN(ServerInfo info, server.server_info());
  if (info.default_source.empty()) return error("no default input device");
  return server.source_by_name(info.default_source);
}

}  // namespace platform::audio
