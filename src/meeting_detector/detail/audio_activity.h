// Whether the default output device is in use, from the sound server's streams.
#pragma once
#include "core/result.h"
#include "meeting_detector/linux_probe.h"
#include "platform/audio/audio_server.h"

namespace meeting_detector::detail {

// Running: a sink input on the default sink that its program has not paused.
// The programs: application name and binary of each unpaused sink input, then of
// each unpaused source output (empty names left out). The server's error text
// when a query fails or it names no default sink.
Result<linux_probe::AudioActivity> audio_activity(platform::audio::AudioServer& server);

}  // namespace meeting_detector::detail
