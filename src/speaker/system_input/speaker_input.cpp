#include "speaker/system_input/speaker_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "logging/logging.h"
#include "speaker/microphone/types.h"
#include "speaker/system_input/detail/capture_context.h"

namespace speaker::system_input {

namespace asio = boost::asio;

// The consumer's waiting gear, made on the first wait's executor and kept for
// the stream's life (again only if a wait comes on another executor): the
// wake-up descriptor stays registered with that executor's reactor instead of
// being added and removed at every wait.
struct SpeakerStream::Waiter {
  asio::any_io_executor executor;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer timer;
  Waiter(const asio::any_io_executor& e, int fd) : executor(e), descriptor(e, fd), timer(e) {}
};

SpeakerStream::SpeakerStream(std::string device_uid,
                             std::unique_ptr<platform::audio::RecordStream> record,
                             std::shared_ptr<detail::CaptureContext> context)
    : device_uid_(std::move(device_uid)),
      context_(std::move(context)),
      record_(std::move(record)) {}

SpeakerStream::~SpeakerStream() {
  waiter_.reset();
  route_watch_.reset();  // no device event after this
  context_->stop();
  record_.reset();  // disconnects: no callback after this
}

void SpeakerStream::follow_default_output(platform::audio::AudioServer& server) {
  auto context = context_;
  auto moved = [context, uid = device_uid_](const platform::audio::DeviceSnapshot& devices) {
    // A lost connection, or an output gone with none named instead, tells of no
    // new route: the stream ends by itself then.
    const std::string& now = devices.info.default_sink;
    if (!devices.known || now.empty() || now == uid) return;
    if (!context->route_moved.exchange(true)) context->wake();
  };
  route_watch_ = server.watch(moved);
  // A change between reading the default and this registration is seen too.
  moved(*server.devices());
}

bool SpeakerStream::route_changed() const noexcept { return context_->route_moved.load(); }

std::uint32_t SpeakerStream::sample_rate() const { return context_->sample_rate.load(); }

std::size_t SpeakerStream::read(std::span<float> out) noexcept { return context_->ring.pop(out); }

std::size_t SpeakerStream::available() const noexcept { return context_->ring.size(); }

bool SpeakerStream::ended() const noexcept {
  // The ring is read again after the flag, so samples pushed before the stop
  // are never lost.
  return context_->stopped.load() && context_->ring.size() == 0;
}

void SpeakerStream::wake() noexcept {
  context_->interrupt.store(true);
  context_->wake();
}

asio::awaitable<SpeakerStream::Wait> SpeakerStream::wait(std::chrono::milliseconds timeout) {
  detail::CaptureContext& context = *context_;
  if (context.route_moved.load()) co_return Wait::route_changed;
  if (context.ring.size() > 0) co_return Wait::ready;
  if (ended()) co_return Wait::ended;
  if (context.interrupt.exchange(false)) co_return Wait::timed_out;
  context.drain_wakeups();
  if (before_park_) before_park_();
  context.parked.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (context.ring.size() == 0 && !context.stopped.load() && !context.interrupt.load() &&
      !context.route_moved.load()) {
    // A park happens at most once per server block.
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    if (!waiter_ || waiter_->executor != executor) {
      const int fd = ::fcntl(context.wake_fd.get(), F_DUPFD_CLOEXEC, 0);
      if (fd < 0) {
        context.parked.store(false);
        co_return Wait::timed_out;
      }
      waiter_ = std::make_unique<Waiter>(executor, fd);
    }
    Waiter& waiter = *waiter_;
    waiter.timer.expires_after(timeout);
    co_await asio::experimental::make_parallel_group(
        waiter.descriptor.async_wait(asio::posix::stream_descriptor::wait_read, asio::deferred),
        waiter.timer.async_wait(asio::deferred))
        .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  }
  context.parked.store(false);
  context.drain_wakeups();
  context.interrupt.store(false);
  if (context.route_moved.load()) co_return Wait::route_changed;
  if (context.ring.size() > 0) co_return Wait::ready;
  if (ended()) co_return Wait::ended;
  co_return Wait::timed_out;
}

Result<SpeakerInput> SpeakerInput::create(std::shared_ptr<platform::audio::AudioServer> server,
                                          const std::optional<std::string>& /*device_id*/) {
  BV_ASSIGN_OR_RETURN(platform::audio::SinkInfo sink, platform::audio::default_sink(*server));
  logging::write("[system-audio] default output device: \"{}\" monitor \"{}\" rate={} channels={}",
                 sink.name, sink.monitor_source, sink.rate, sink.channels);
  if (speaker::microphone::types::dev_build()) {
    // A monitor source hears the whole mix: no process can be left out of it.
    logging::write("[system-audio] process exclusion is not supported for the output monitor");
  }
  if (sink.monitor_source.empty())
    return error("the output device " + sink.name + " has no monitor");
  return SpeakerInput(std::move(server), std::move(sink));
}

Result<std::unique_ptr<SpeakerStream>> SpeakerInput::stream() && {
  auto context = std::make_shared<detail::CaptureContext>(sink_.rate);
  if (!context->wake_fd.is_open()) return error("no wake-up descriptor for the capture");
  platform::audio::RecordOptions options;
  options.source = sink_.monitor_source;
  options.rate = sink_.rate;
  options.channels = sink_.channels;
  options.format = platform::audio::SampleFormat::float32;
  options.dont_move = true;
  // 20 ms blocks: half the wake-ups of 10 ms ones, and still well inside the
  // 32 ms chunks capture cuts.
  options.fragment_ms = 20;
  options.stream_name = "System audio capture";
  BV_ASSIGN_OR_RETURN(auto record, server_->record(options, context));
  logging::write("[system-audio] monitor stream started: rate={} channels={}", sink_.rate,
                 sink_.channels);
  auto stream = std::make_unique<SpeakerStream>(sink_.name, std::move(record), std::move(context));
  stream->follow_default_output(*server_);
  return stream;
}

}  // namespace speaker::system_input
