// The scripted fake of platform::audio::AudioServer, for tests of the audio
// modules above it. A test sets up sinks (each with its ".monitor" source),
// sources and the defaults, makes queries or record() fail, and drives record
// streams by hand: push() hands a block to every open stream of a source on the
// caller's thread, end_source() ends them as a removed device would.
//
// devices() answers the script as the server's events would; watch() listeners
// hear each change on the thread that made it.
//
// Thread-safe: one mutex guards the script; deliveries are serialised with the
// streams' destruction, so no handler call runs after a stream is destroyed.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/audio_server.h"

namespace platform::audio::fake {

class FakeAudioServer final : public AudioServer,
                              public std::enable_shared_from_this<FakeAudioServer> {
 public:
  Result<ServerInfo> server_info() override;
  Result<std::vector<SinkInfo>> list_sinks() override;
  Result<std::vector<SourceInfo>> list_sources() override;
  Result<SinkInfo> sink_by_name(std::string_view name) override;
  Result<SourceInfo> source_by_name(std::string_view name) override;
  Result<std::vector<ClientStream>> list_sink_inputs() override;
  Result<std::vector<ClientStream>> list_source_outputs() override;
  Result<std::unique_ptr<RecordStream>> record(const RecordOptions& options,
                                               std::shared_ptr<RecordHandler> handler) override;
  // The script as the server's events would tell it: unknown while queries fail.
  std::shared_ptr<const DeviceSnapshot> devices() override;
  // Listeners hear every change of the script, on the thread that made it.
  std::unique_ptr<DeviceWatch> watch(DeviceListener listener) override;

  // Script. A new sink brings its monitor source "<name>.monitor".
  void add_sink(std::string name, std::uint32_t rate, std::uint8_t channels = 2);
  void add_source(SourceInfo source);
  // Removes a sink (and its monitor) or a source; streams on them end with
  // "Entity killed", and a default naming it becomes empty.
  void remove_device(std::string_view name);
  void set_default_sink(std::string name);
  void set_default_source(std::string name);
  void set_sink_rate(std::string_view sink, std::uint32_t rate);
  void set_clients(std::vector<ClientStream> sink_inputs, std::vector<ClientStream> source_outputs);
  // Every query fails with `text` while set (nullopt clears it).
  void fail_queries(std::optional<std::string> text);
  // record() fails with `text` while set.
  void fail_record(std::optional<std::string> text);

  // Delivers one block of interleaved float frames to each open stream on `source`;
  // returns how many streams got it.
  std::size_t push(std::string_view source, std::span<const float> interleaved,
                   std::uint8_t channels);
  // Ends every open stream on `source` with `reason`.
  void end_source(std::string_view source, std::string_view reason = "Entity killed");

  std::size_t open_streams() const;
  std::size_t record_calls() const;
  // Round trips asked for (server_info, the lists and the lookups by name).
  std::size_t query_calls() const;
  std::optional<RecordOptions> last_record_options() const;

  // Used by the fake's streams and watch registrations.
  struct Open;
  void forget(Open* open);
  void unwatch(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::mutex delivery_;  // held while a handler runs and while a stream closes
  ServerInfo info_;
  std::vector<SinkInfo> sinks_;
  std::vector<SourceInfo> sources_;
  std::vector<ClientStream> sink_inputs_, source_outputs_;
  std::optional<std::string> query_error_, record_error_;
  std::vector<std::shared_ptr<Open>> open_;
  std::size_t record_calls_ = 0;
  std::size_t query_calls_ = 0;
  std::optional<RecordOptions> last_options_;
  std::uint32_t next_index_ = 0;
  std::uint64_t version_ = 0;
  std::shared_ptr<const DeviceSnapshot> snapshot_ = std::make_shared<const DeviceSnapshot>();

  std::mutex watch_mutex_;  // held while listeners run and while one is removed
  std::map<std::uint64_t, DeviceListener> listeners_;  // guarded by watch_mutex_
  std::uint64_t next_listener_ = 1;                    // guarded by watch_mutex_

  // Takes a new snapshot of the script (mutex_ held) ...
  void take_snapshot();
  // ... and tells the listeners (mutex_ not held).
  void announce();
};

}  // namespace platform::audio::fake
