// One attempt on the software echo-cancelling microphone path: opens the input
// device on the sound server, runs its buffers through the echo-cancelling
// engine (engine.h) with system audio as the reference, and ends with an
// outcome the attempt maps (unavailable, integrity failure, default input
// changed, stalled, device lost, stopped).
//
// The input callback only downmixes and forwards each buffer into a 64-chunk
// channel without waiting (a full channel drops the buffer and counts an
// overrun). The engine runs on the calling (microphone-capture) thread, looks
// at the stop flag and the queue every 100 ms at most, and at the default input
// once a second. AEC3_ACTIVE is set while the stream runs, so system audio is
// kept on the reference bus only while it can be used.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/env.h"
#include "speaker/aec3_mic/engine/engine.h"
#include "speaker/microphone/paths.h"

namespace speaker::aec3_mic::engine {

inline constexpr std::size_t chunk_channel_capacity = 64;

struct Aec3Env {
  // Empty: the speexdsp canceller.
  std::function<Result<std::unique_ptr<EchoCanceller>>()> make_canceller;
  const core::env::Env* env = &core::env::system_env();
  std::function<std::int64_t()> now_ms;
  std::chrono::milliseconds stall_limit{3000};
  std::chrono::milliseconds device_check{1000};
};

microphone::types::Aec3Outcome run_aec3_mic_capture(const microphone::types::PathArgs& args,
                                                    const Aec3Env& env = {});

}  // namespace speaker::aec3_mic::engine
