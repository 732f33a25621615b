// The scripted fake of platform::audio::AudioServer, for tests of the audio
// modules above it. A test sets up sinks (each with its ".monitor" source),
// sources and the defaults, makes queries or record() fail, and drives record
// streams by hand: push() hands a block to every open stream of a source on the
// caller's thread, end_source() ends them as a removed device would.
//
// Thread-safe: one mutex guards the script; deliveries are serialised with the
// streams' destruction, so no handler call runs after a stream is destroyed.
#pragma once
#include <cstdint>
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
  std::optional<RecordOptions> last_record_options() const;

  // Used by the fake's streams.
  struct Open;
  void forget(Open* open);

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
  std::optional<RecordOptions> last_options_;
  std::uint32_t next_index_ = 0;
};

}  // namespace platform::audio::fake
