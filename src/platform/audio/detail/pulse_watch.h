// The device watch of the PulseAudio back end: a context of its own on the back
// end's main loop, subscribed to the server's, sinks' and sources' events. A new
// connection and every event read the server info and both device lists again
// (one read at a time: an event during a read asks for one more) and publish the
// result as the next snapshot. A lost connection publishes an unknown snapshot
// and connects again after 100 ms, the wait doubling up to 2 s while the server
// stays away, so a restarted server is seen within a tenth of a second.
//
// Threads: everything but snapshot() runs on the loop thread or under the loop
// lock; listeners are called on the loop thread with the lock held, so removing
// one (which takes the lock) waits for a call in progress. snapshot() takes only
// a short mutex of its own.
#pragma once
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/audio/audio_server.h"
#include "platform/audio/detail/pulse_loop.h"

namespace platform::audio::detail {

class PulseWatch {
 public:
  // Starts connecting at once; never waits for the server.
  PulseWatch(std::shared_ptr<PulseLoop> loop, std::string client_name);
  ~PulseWatch();
  PulseWatch(const PulseWatch&) = delete;
  PulseWatch& operator=(const PulseWatch&) = delete;

  std::shared_ptr<const DeviceSnapshot> snapshot() const;
  std::unique_ptr<DeviceWatch> add(DeviceListener listener);

  struct Core;  // the loop-side state, shared with the registrations

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform::audio::detail
