// One run of continuous system-audio capture on one opened stream: every
// sample is kept for the end-of-recording payload (the last five seconds), cut
// into 32 ms chunks streamed at 16 kHz to the interface and to diarization
// (tagged by the speech segmenter, which also emits "speech-detected"),
// counted for "recording-progress" each second, and watched for a dead stream
// or silence on a changed output. The run ends on a manual stop
// ("manual-stop-continuous"), a failed PCM channel, or a stream that must be
// reopened (the server named another default output or ended the stream, or
// the stream went dead or silent on a changed output), and returns what the
// supervisor should do.
//
// The ring is drained in blocks; every per-sample rule (manual stop, health,
// progress) keeps its place within the block, and no timer runs per sample.
// Timestamps follow the sample count since the stream's first block, anchored
// on the audio clock at the block's capture time (read time less the ring's
// backlog) and re-anchored when they drift more than 100 ms from it.
//
// Runs as one coroutine on the supervisor's task; cancellation (cancelled()
// true at a wake-up) ends it at once without finalisation.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "speaker/audio_state/vad_config.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/capture_exit.h"
#include "speaker/continuous_capture/continuous/segmenter.h"
#include "speaker/runtime/system_capture/verified_stream.h"

namespace speaker::continuous_capture::continuous {

inline constexpr std::string_view manual_stop_event = "manual-stop-continuous";

// What a run reaches outside itself; tests script every member.
struct SessionEnv {
  const core::clock::Clock* clock = &core::clock::system_clock();
  std::function<Result<std::unique_ptr<WindowDetector>>()> make_detector = make_silero_detector;
  std::function<bool(std::string_view uid)> output_changed_from;  // empty: the real query
  std::function<std::int64_t()> now_ms;                           // empty: the audio clock
  std::function<bool()> cancelled = [] { return false; };
  // The debug switch (empty: BRISVALE_DEBUG_AUDIO) and where its dumps go.
  std::optional<bool> debug_audio;
  std::function<std::optional<std::filesystem::path>()> desktop_folder;  // empty: the real one
};

// ceil(512 * rate / 16000) source samples as whole milliseconds (32 at the
// usual rates).
std::int64_t chunk_ms_for(std::uint32_t sample_rate);

boost::asio::awaitable<capture_common::CaptureExit> run_continuous_capture(
    capture_common::App app, std::unique_ptr<runtime::system_capture::VerifiedStream> stream,
    std::uint32_t sample_rate, audio_state::VadConfig config, std::string output_device_uid,
    core::clock::MonoTime started_at, SessionEnv env = {});

}  // namespace speaker::continuous_capture::continuous
