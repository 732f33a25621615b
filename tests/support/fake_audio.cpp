/*
 * Keeps a scripted audio server in memory and plays its side of queries, change events and record
 * streams. Script calls that alter devices, defaults or the query failure edit the state under
 * `mutex_`, release it, then announce(), which takes a numbered snapshot and runs the listeners on
 * the calling thread. record() creates an `Open` entry shared by the server's list and the stream
 * object; push() and end_source() pick entries from that list and call their handlers. Where two
 * locks are held together, `delivery_` is taken before `mutex_`.
 */
#include "support/fake_audio.h"

#include <algorithm>

namespace platform::audio::fake {

// One record stream as both sides see it: the server's `open_` list and the FakeStream share
// ownership. `rate` and `channels` are set before the stream exists and stay fixed, so the stream
// reads them without a lock; `ended` changes later and needs `mutex_`.
struct FakeAudioServer::Open {
  std::string source;
  std::shared_ptr<RecordHandler> handler;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
  bool ended = false;
};

namespace {

// Refers to the server weakly, so a stream may outlive it; its destructor then has nothing to
// unregister.
class FakeStream final : public RecordStream {
 public:
  FakeStream(std::weak_ptr<FakeAudioServer> server, std::shared_ptr<FakeAudioServer::Open> open)
      : server_(std::move(server)), open_(std::move(open)) {}
  ~FakeStream() override {
    // forget() waits for `delivery_`, so destruction blocks while a handler call runs on another
    // thread. A handler must not destroy its own stream from inside the call, because that mutex
    // is not recursive.
    if (auto server = server_.lock()) server->forget(open_.get());
  }
  std::uint32_t rate() const override { return open_->rate; }
  std::uint8_t channels() const override { return open_->channels; }

 private:
  std::weak_ptr<FakeAudioServer> server_;
  std::shared_ptr<FakeAudioServer::Open> open_;
};

// Keeps one listener registered for as long as it lives. Its destructor waits for `watch_mutex_`,
// which announce() holds while listeners run, so a listener must not drop a registration.
class FakeRegistration final : public DeviceWatch {
 public:
  FakeRegistration(std::weak_ptr<FakeAudioServer> server, std::uint64_t id)
      : server_(std::move(server)), id_(id) {}
  ~FakeRegistration() override {
    if (auto server = server_.lock()) server->unwatch(id_);
  }

 private:
  std::weak_ptr<FakeAudioServer> server_;
  std::uint64_t id_;
};

// Answers a copy of the first match, so with duplicate names the earlier entry wins. `kind` only
// shapes the error, as in "No such input device: mic".
template <class T>
Result<T> find_named(const std::vector<T>& items, std::string_view name, std::string_view kind) {
  for (const T& item : items)
    if (item.name == name) return item;
  return error(std::string("No such ") + std::string(kind) + ": " + std::string(name));
}

}  // namespace

Result<ServerInfo> FakeAudioServer::server_info() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, here and in the other queries, so a query that fails still
  // shows in query_calls().
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return info_;
}

Result<std::vector<SinkInfo>> FakeAudioServer::list_sinks() {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return sinks_;
}

Result<std::vector<SourceInfo>> FakeAudioServer::list_sources() {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return sources_;
}

Result<SinkInfo> FakeAudioServer::sink_by_name(std::string_view name) {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return find_named(sinks_, name, "output device");
}

Result<SourceInfo> FakeAudioServer::source_by_name(std::string_view name) {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return find_named(sources_, name, "input device");
}

Result<std::vector<ClientStream>> FakeAudioServer::list_sink_inputs() {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return sink_inputs_;
}

Result<std::vector<ClientStream>> FakeAudioServer::list_source_outputs() {
  std::lock_guard lock(mutex_);
  ++query_calls_;
  if (query_error_) return error(*query_error_);
  return source_outputs_;
}

Result<std::unique_ptr<RecordStream>> FakeAudioServer::record(
    const RecordOptions& options, std::shared_ptr<RecordHandler> handler) {
  std::lock_guard lock(mutex_);
  ++record_calls_;
  // Stored before anything can fail, so a test can inspect the options of a refused call too.
  last_options_ = options;
  if (record_error_) return error(*record_error_);
  // This lookup is what refuses an unknown source. The stream's rate and channels come from the
  // options, not from the device found.
  BV_ASSIGN_OR_RETURN(SourceInfo source, find_named(sources_, options.source, "input device"));
  auto open = std::make_shared<Open>();
  open->source = options.source;
  open->handler = std::move(handler);
  open->rate = options.rate;
  open->channels = options.channels;
  open_.push_back(open);
  // weak_from_this() needs the server to be owned by a shared_ptr; otherwise the pointer is empty
  // and the stream could never remove its entry.
  return std::unique_ptr<RecordStream>(std::make_unique<FakeStream>(weak_from_this(), open));
}

std::shared_ptr<const DeviceSnapshot> FakeAudioServer::devices() {
  std::lock_guard lock(mutex_);
  // Version 0 means nothing has been announced or asked for yet, so the first snapshot is taken on
  // demand and gets version 1.
  if (version_ == 0) take_snapshot();
  return snapshot_;
}

// The listener is not called on registration; it hears changes from the next announce() on.
std::unique_ptr<DeviceWatch> FakeAudioServer::watch(DeviceListener listener) {
  std::lock_guard lock(watch_mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return std::make_unique<FakeRegistration>(weak_from_this(), id);
}

void FakeAudioServer::unwatch(std::uint64_t id) {
  std::lock_guard lock(watch_mutex_);
  listeners_.erase(id);
}

void FakeAudioServer::take_snapshot() {
  DeviceSnapshot next;
  next.version = ++version_;
  // While queries fail the version still rises, but the snapshot carries no devices and `known`
  // keeps its default.
  if (!query_error_) {
    next.known = true;
    next.info = info_;
    next.sinks = sinks_;
    next.sources = sources_;
  }
  // A new object each time, so a snapshot handed out earlier does not change under its holder.
  snapshot_ = std::make_shared<const DeviceSnapshot>(std::move(next));
}

void FakeAudioServer::announce() {
  std::shared_ptr<const DeviceSnapshot> now;
  {
    std::lock_guard lock(mutex_);
    take_snapshot();
    // Copied out so that `mutex_` is free while listeners run; a listener may then query the
    // server or call devices().
    now = snapshot_;
  }
  std::lock_guard lock(watch_mutex_);
  for (const auto& [id, listener] : listeners_) listener(*now);
}

void FakeAudioServer::add_sink(std::string name, std::uint32_t rate, std::uint8_t channels) {
  {
    std::lock_guard lock(mutex_);
    SinkInfo sink;
    // Sink and monitor take consecutive indexes: on a fresh server the first sink gets 0 and its
    // monitor 1. Both are added under one lock, so no query sees the sink without its monitor.
    sink.index = next_index_++;
    sink.name = name;
    sink.description = "Fake output " + name;
    sink.monitor_source = name + ".monitor";
    sink.rate = rate;
    sink.channels = channels;
    SourceInfo monitor;
    monitor.index = next_index_++;
    monitor.name = sink.monitor_source;
    monitor.description = "Monitor of " + sink.description;
    monitor.monitor_of_sink = name;
    monitor.rate = rate;
    monitor.channels = channels;
    sinks_.push_back(std::move(sink));
    sources_.push_back(std::move(monitor));
  }
  announce();
}

void FakeAudioServer::add_source(SourceInfo source) {
  {
    std::lock_guard lock(mutex_);
    source.index = next_index_++;
    sources_.push_back(std::move(source));
  }
  announce();
}

void FakeAudioServer::remove_device(std::string_view name) {
  std::vector<std::string> ended;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [&](const SinkInfo& sink) { return sink.name == name; });
    std::erase_if(sources_, [&](const SourceInfo& source) {
      // Removing sink "a" also matches its monitor "a.monitor" through `monitor_of_sink`.
      const bool gone = source.name == name || source.monitor_of_sink == std::string(name);
      if (gone) ended.push_back(source.name);
      return gone;
    });
    if (info_.default_sink == name) info_.default_sink.clear();
    if (info_.default_source == name) info_.default_source.clear();
  }
  // Listeners learn that the device is gone before its streams hear on_ended. Both steps need
  // `mutex_` released, as each takes it again.
  announce();
  for (const std::string& source : ended) end_source(source);
}

void FakeAudioServer::set_default_sink(std::string name) {
  {
    std::lock_guard lock(mutex_);
    info_.default_sink = std::move(name);
  }
  announce();
}

void FakeAudioServer::set_default_source(std::string name) {
  {
    std::lock_guard lock(mutex_);
    info_.default_source = std::move(name);
  }
  announce();
}

void FakeAudioServer::set_sink_rate(std::string_view sink, std::uint32_t rate) {
  {
    std::lock_guard lock(mutex_);
    for (SinkInfo& s : sinks_)
      if (s.name == sink) s.rate = rate;
    // The monitor follows its sink's rate. Streams already open keep the rate they were opened
    // with.
    for (SourceInfo& s : sources_)
      if (s.monitor_of_sink == std::string(sink)) s.rate = rate;
  }
  announce();
}

void FakeAudioServer::set_clients(std::vector<ClientStream> sink_inputs,
                                  std::vector<ClientStream> source_outputs) {
  // No announce() here, because a snapshot holds no client streams.
  std::lock_guard lock(mutex_);
  sink_inputs_ = std::move(sink_inputs);
  source_outputs_ = std::move(source_outputs);
}

void FakeAudioServer::fail_queries(std::optional<std::string> text) {
  {
    std::lock_guard lock(mutex_);
    query_error_ = std::move(text);
  }
  announce();
}

void FakeAudioServer::fail_record(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  record_error_ = std::move(text);
}

std::size_t FakeAudioServer::push(std::string_view source, std::span<const float> interleaved,
                                  std::uint8_t channels) {
  // Held until the last handler returns, which keeps forget() waiting. `mutex_` covers only the
  // selection below, so handlers may query the server.
  std::lock_guard delivery(delivery_);
  std::vector<std::shared_ptr<Open>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& open : open_)
      if (open->source == source && !open->ended) targets.push_back(open);
  }
  // Zero channels count as one to avoid dividing by zero. With two channels, 960 floats make 480
  // frames; a leftover partial frame is not counted.
  const std::size_t per_frame = channels == 0 ? 1 : channels;
  // The block points into the caller's samples without copying them, so a handler must copy what
  // it wants to keep after the call.
  RecordBlock block{interleaved.data(), interleaved.size() / per_frame, channels,
                    SampleFormat::float32};
  for (const auto& open : targets) open->handler->on_block(block);
  return targets.size();
}

void FakeAudioServer::end_source(std::string_view source, std::string_view reason) {
  std::lock_guard delivery(delivery_);
  std::vector<std::shared_ptr<Open>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& open : open_)
      if (open->source == source && !open->ended) {
        // Marked under the lock before any handler runs, so a second call does not end the stream
        // twice. The entry stays in `open_`, and in open_streams(), until its stream object is
        // destroyed.
        open->ended = true;
        targets.push_back(open);
      }
  }
  for (const auto& open : targets) open->handler->on_ended(reason);
}

std::size_t FakeAudioServer::open_streams() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t FakeAudioServer::query_calls() const {
  std::lock_guard lock(mutex_);
  return query_calls_;
}

std::size_t FakeAudioServer::record_calls() const {
  std::lock_guard lock(mutex_);
  return record_calls_;
}

std::optional<RecordOptions> FakeAudioServer::last_record_options() const {
  std::lock_guard lock(mutex_);
  return last_options_;
}

void FakeAudioServer::forget(Open* open) {
  // The same order as in push() and end_source(); reversing it could deadlock with a delivery in
  // progress.
  std::lock_guard delivery(delivery_);
  std::lock_guard lock(mutex_);
  std::erase_if(open_, [&](const std::shared_ptr<Open>& o) { return o.get() == open; });
}

}  // namespace platform::audio::fake
