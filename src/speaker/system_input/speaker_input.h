// System audio: what the computer plays, recorded from the monitor source of the
// default output (sink) as mono float samples at the sink's rate.
//
// SpeakerInput is the prepared capture: the default sink read at creation (its
// name is the device_uid) and its monitor. stream() starts recording from that
// monitor with the server told not to move the stream: when the user switches
// the default output, this stream stays on the old sink (and goes silent) so the
// capture's own device watch notices, and when the sink goes away the stream
// ends.
//
// SpeakerStream is the running capture, owned by one consumer task. It also
// hears the server's device events: once the server names another default
// output, wait() answers route_changed (from then on), so the capture follows
// the user's output at once instead of recording an output nobody listens to.
// The sound server's event thread downmixes every block, publishes it to the echo
// canceller's reference bus, and pushes it into a 131072-sample lock-free ring
// (what does not fit is dropped; 25 overflowing blocks in a row log a warning,
// more than 50 end the stream once the ring is drained), then wakes the consumer
// if it waits. That callback never locks, waits or allocates (except for the
// reference bus while an echo canceller runs, and log lines while detailed
// logging is on). The consumer drains the ring in blocks with read() and waits
// with wait(). Destroying the stream disconnects it; no callback runs after.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "platform/audio/audio_server.h"

namespace speaker::system_input {

namespace detail {
class CaptureContext;
}

class SpeakerStream {
 public:
  enum class Wait { ready, timed_out, ended, route_changed };

  SpeakerStream(std::string device_uid, std::unique_ptr<platform::audio::RecordStream> record,
                std::shared_ptr<detail::CaptureContext> context);
  // Follows the default output through `server`'s device events (see above).
  void follow_default_output(platform::audio::AudioServer& server);
  ~SpeakerStream();
  SpeakerStream(const SpeakerStream&) = delete;
  SpeakerStream& operator=(const SpeakerStream&) = delete;

  const std::string& device_uid() const { return device_uid_; }
  std::uint32_t sample_rate() const;

  // Moves up to out.size() waiting samples out; never waits.
  std::size_t read(std::span<float> out) noexcept;
  // Samples waiting now.
  std::size_t available() const noexcept;
  // True once the stream was stopped (overflow, source gone) and is drained.
  bool ended() const noexcept;
  // True once the server named another default output.
  bool route_changed() const noexcept;
  // Waits on the calling coroutine's executor (which must outlive the stream)
  // until the default output changed
  // (route_changed, before anything else), samples wait (ready), the stream
  // has ended (ended), or `timeout` passed or wake() was called (timed_out).
  boost::asio::awaitable<Wait> wait(std::chrono::milliseconds timeout);
  // Ends a pending wait early; any thread (a cancelled capture uses it).
  void wake() noexcept;
  // Test seam: runs in wait() just before the consumer parks.
  void set_before_park_for_tests(std::function<void()> hook) { before_park_ = std::move(hook); }

 private:
  struct Waiter;
  std::string device_uid_;
  std::shared_ptr<detail::CaptureContext> context_;
  std::unique_ptr<platform::audio::RecordStream> record_;
  std::unique_ptr<platform::audio::DeviceWatch> route_watch_;  // ends before record_
  std::unique_ptr<Waiter> waiter_;  // the consumer's; made at its first wait
  std::function<void()> before_park_;
};

class SpeakerInput {
 public:
  // Reads the default sink. The device identifier of a capture request is
  // accepted and not acted on: capture always follows the default output.
  static Result<SpeakerInput> create(std::shared_ptr<platform::audio::AudioServer> server,
                                     const std::optional<std::string>& device_id);

  const std::string& device_uid() const { return sink_.name; }
  const platform::audio::SinkInfo& sink() const { return sink_; }

  // Starts recording; the input is used up.
  Result<std::unique_ptr<SpeakerStream>> stream() &&;

 private:
  SpeakerInput(std::shared_ptr<platform::audio::AudioServer> server, platform::audio::SinkInfo sink)
      : server_(std::move(server)), sink_(std::move(sink)) {}
  std::shared_ptr<platform::audio::AudioServer> server_;
  platform::audio::SinkInfo sink_;
};

}  // namespace speaker::system_input
