// The sound server as the application sees it: device queries (sinks, sources,
// the defaults, the applications playing or recording) and record streams. System
// audio is the monitor source of the default sink; the microphone is the default
// source.
//
// Two back ends offer the same interface: PulseAudio (pulse_server.h; PipeWire
// answers it too) and the scripted fake of the tests (tests/support/fake_audio.h).
// server() is the process-wide one: the PulseAudio connection unless a test
// installed another with install_server().
//
// The device snapshot (devices()) is what the server's events have told so far:
// reading it costs no round trip, and watch() hears every change as it comes.
//
// Threads: every query may be made from any thread except a record handler's
// (which runs on the server's event thread: a query from there would wait for
// that very thread). Each query is one bounded round trip to the server: an
// unanswered one fails with a timeout error instead of hanging.
//
// Record streams: the handler's calls come from the server's event thread, one at
// a time and never after the stream's destructor has returned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform::audio {

struct ServerInfo {
  std::string default_sink;    // empty when the server has none
  std::string default_source;  // empty when the server has none
  std::string server_name;
  std::string server_version;
};

struct SinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::string monitor_source;  // the source that records what the sink plays
  std::uint32_t rate = 0;      // Hz
  std::uint8_t channels = 0;
};

struct SourceInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::optional<std::string> monitor_of_sink;  // set for a sink's monitor
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  std::string form_factor;  // property "device.form_factor" ("internal", "webcam", ...)
  std::string bus;          // property "device.bus" ("pci", "usb", "bluetooth", ...)
};

// One application stream: a sink input (playing) or a source output (recording).
struct ClientStream {
  std::uint32_t index = 0;
  std::uint32_t device = 0;         // index of the sink or source it is connected to
  std::string app_name;             // property "application.name"
  std::string process_binary;       // property "application.process.binary"
  std::optional<std::int64_t> pid;  // property "application.process.id"
  bool corked = false;              // paused by its application
};

enum class SampleFormat : std::uint8_t { float32, int16 };

// One block of interleaved frames, valid only during the handler call.
struct RecordBlock {
  const void* data = nullptr;
  std::size_t frames = 0;
  std::uint8_t channels = 0;
  SampleFormat format = SampleFormat::float32;

  std::span<const float> floats() const {
    return {static_cast<const float*>(data),
            format == SampleFormat::float32 ? frames * channels : 0};
  }
  std::span<const std::int16_t> int16s() const {
    return {static_cast<const std::int16_t*>(data),
            format == SampleFormat::int16 ? frames * channels : 0};
  }
};

class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  // A block of recorded frames. Runs on the server's event thread: no waiting.
  virtual void on_block(const RecordBlock& block) noexcept = 0;
  // The stream ended on the server's side (source removed, server gone, killed);
  // called at most once, and no block follows it.
  virtual void on_ended(std::string_view reason) noexcept = 0;
  // `frames` the source had buffered from before the stream began were left out
  // (see RecordOptions) just before the block that follows. Event thread; only
  // in the stream's first seconds, and once for each run of left-out frames.
  virtual void on_backlog_skipped(std::size_t /*frames*/) noexcept {}
};

struct RecordOptions {
  std::string source;      // a source name (a sink's monitor for system audio)
  std::uint32_t rate = 0;  // Hz
  std::uint8_t channels = 0;
  SampleFormat format = SampleFormat::float32;
  // Stay on `source`: when it goes away the stream ends instead of being moved
  // to another device by the server.
  bool dont_move = true;
  // The block size asked of the server, and the least a block holds: shorter
  // pieces the server sends are joined until they make one. A stream delivers
  // only what was recorded since it began: in its first seconds, whatever the
  // source hands over beyond the time since the start (plus a few blocks) is its
  // backlog and is left out.
  std::uint32_t fragment_ms = 10;
  std::string stream_name = "Brisvale capture";
};

// The devices as the server's own events keep them, never a round trip old:
// read in full once a connection is made and again after every server, sink or
// source event. `known` is false until the first read of a connection has
// finished and again once the connection is lost (the lists are then empty).
// `version` grows with every new snapshot.
struct DeviceSnapshot {
  bool known = false;
  ServerInfo info;
  std::vector<SinkInfo> sinks;
  std::vector<SourceInfo> sources;
  std::uint64_t version = 0;

  const SinkInfo* sink(std::string_view name) const;
  const SourceInfo* source(std::string_view name) const;
  // The default sink, when the server names one and lists it.
  const SinkInfo* default_sink() const;
  const SourceInfo* default_source() const;
};

// A listener's registration; destroying it ends the calls (it waits for a call
// in progress, so never destroy it from the listener itself).
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
};

using DeviceListener = std::function<void(const DeviceSnapshot&)>;

// A running record stream. Destroying it disconnects it; no handler call runs
// after the destructor returns.
class RecordStream {
 public:
  virtual ~RecordStream() = default;
  virtual std::uint32_t rate() const = 0;
  virtual std::uint8_t channels() const = 0;
};

class AudioServer {
 public:
  virtual ~AudioServer() = default;
  virtual Result<ServerInfo> server_info() = 0;
  virtual Result<std::vector<SinkInfo>> list_sinks() = 0;
  virtual Result<std::vector<SourceInfo>> list_sources() = 0;
  virtual Result<SinkInfo> sink_by_name(std::string_view name) = 0;
  virtual Result<SourceInfo> source_by_name(std::string_view name) = 0;
  virtual Result<std::vector<ClientStream>> list_sink_inputs() = 0;
  virtual Result<std::vector<ClientStream>> list_source_outputs() = 0;
  // Opens a record stream and returns once the server has started it.
  virtual Result<std::unique_ptr<RecordStream>> record(const RecordOptions& options,
                                                       std::shared_ptr<RecordHandler> handler) = 0;

  // The latest snapshot of the devices: a copy under a short lock, never a wait
  // for the server, so the main thread may ask.
  virtual std::shared_ptr<const DeviceSnapshot> devices() = 0;
  // Calls `listener` with every new snapshot, on the server's event thread (it
  // must neither wait nor query), until the registration is destroyed.
  virtual std::unique_ptr<DeviceWatch> watch(DeviceListener listener) = 0;
};

// The process-wide server: the installed one, else the PulseAudio connection
// (created at the first call, connected lazily and again after a loss).
std::shared_ptr<AudioServer> server();
// Replaces the process-wide server (tests); null goes back to PulseAudio.
void install_server(std::shared_ptr<AudioServer> replacement);

// The default sink, read fresh. Fails with "no default output device" when the
// server names none, or with the query's error.
Result<SinkInfo> default_sink(AudioServer& server);
// The default source, read fresh; "no default input device" when there is none.
Result<SourceInfo> default_source(AudioServer& server);

}  // namespace platform::audio
