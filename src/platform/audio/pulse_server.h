// The PulseAudio back end of AudioServer: one context on one threaded main loop
// ("pulse-event"), shared by every query and record stream made through it. The
// context connects at the first call (never starting a daemon) and again at the
// first call after the server went away; streams of a lost connection end with
// their handler's on_ended. A second context on the same loop keeps the device
// snapshot (detail/pulse_watch.h): it connects when the back end is made and
// again by itself whenever the server comes back.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "platform/audio/audio_server.h"

namespace platform::audio {

struct PulseOptions {
  // The longest wait for one server round trip (connecting included).
  std::chrono::milliseconds round_trip_limit{2000};
  std::string client_name = "Brisvale";
};

std::shared_ptr<AudioServer> make_pulse_server(PulseOptions options = {});

}  // namespace platform::audio
