#include "platform/audio/pulse_server.h"

#include "platform/audio/detail/pulse_loop.h"
#include "platform/audio/detail/pulse_queries.h"
#include "platform/audio/detail/pulse_record.h"
#include "platform/audio/detail/pulse_watch.h"

namespace platform::audio {

namespace {

class PulseServer final : public AudioServer {
 public:
  explicit PulseServer(const PulseOptions& options)
      : loop_(std::make_shared<detail::PulseLoop>(options.client_name, options.round_trip_limit)),
        watch_(loop_, options.client_name) {}

  Result<ServerInfo> server_info() override { return detail::query_server_info(*loop_); }
  Result<std::vector<SinkInfo>> list_sinks() override { return detail::query_sinks(*loop_); }
  Result<std::vector<SourceInfo>> list_sources() override { return detail::query_sources(*loop_); }
  Result<SinkInfo> sink_by_name(std::string_view name) override {
    return detail::query_sink(*loop_, name);
  }
  Result<SourceInfo> source_by_name(std::string_view name) override {
    return detail::query_source(*loop_, name);
  }
  Result<std::vector<ClientStream>> list_sink_inputs() override {
    return detail::query_sink_inputs(*loop_);
  }
  Result<std::vector<ClientStream>> list_source_outputs() override {
    return detail::query_source_outputs(*loop_);
  }
  Result<std::unique_ptr<RecordStream>> record(const RecordOptions& options,
                                               std::shared_ptr<RecordHandler> handler) override {
    return detail::open_record(loop_, options, std::move(handler));
  }
  std::shared_ptr<const DeviceSnapshot> devices() override { return watch_.snapshot(); }
  std::unique_ptr<DeviceWatch> watch(DeviceListener listener) override {
    return watch_.add(std::move(listener));
  }

 private:
  std::shared_ptr<detail::PulseLoop> loop_;
  detail::PulseWatch watch_;  // destroyed before the loop it runs on
};

}  // namespace

std::shared_ptr<AudioServer> make_pulse_server(PulseOptions options) {
  return std::make_shared<PulseServer>(options);
}

}  // namespace platform::audio
