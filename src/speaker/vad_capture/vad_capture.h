// Speech-segment capture of system audio: the session the supervisor runs when
// the settings' `enabled` is set. The same samples are streamed as tagged
// 16 kHz chunks (every complete 32 ms block per hop) and cut into speech
// segments by loudness over hops (hop_segmenter.h). A default output that
// changed (told by the server's device event, or seen after a 250 ms stall or
// 3 s of zeros, at most once a second) ends the session with
// RestartDeviceChanged, the end of the stream (the server ended it) with
// RestartSilentStream, and a failed PCM channel with Stopped.
//
// Runs as one coroutine on the supervisor's task; cancellation (cancelled()
// true at a wake-up) ends it at once.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>

#include "speaker/audio_state/vad_config.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/capture_exit.h"
#include "speaker/continuous_capture/continuous/session.h"
#include "speaker/runtime/system_capture/verified_stream.h"

namespace speaker::capture_common {
class StreamingSpeechTagger;
}

namespace speaker::vad_capture {

using TaggerFactory =
    std::function<Result<std::unique_ptr<capture_common::StreamingSpeechTagger>>()>;

boost::asio::awaitable<capture_common::CaptureExit> run_vad_capture(
    capture_common::App app, std::unique_ptr<runtime::system_capture::VerifiedStream> stream,
    std::string device_uid, core::clock::MonoTime started_at, audio_state::VadConfig config,
    std::uint32_t sample_rate, continuous_capture::continuous::SessionEnv env,
    TaggerFactory make_tagger = {});

}  // namespace speaker::vad_capture
