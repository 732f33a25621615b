/*
 * Runs one capture session as a loop that waits on the stream, reads a block and feeds it sample
 * by sample into a hop buffer. Each full hop goes first to streaming_step, which regroups it into
 * blocks for the tagged live stream, and then to the HopSegmenter, which emits speech events.
 * Timestamps follow a running sample count that is matched to the wall clock at each read. The
 * loop ends only through a co_return, whose value tells the caller whether to stop or reopen. All
 * buffers are locals, so a reopened session starts with none of the old audio.
 */
#include "speaker/vad_capture/vad_capture.h"

#include <cmath>
#include <vector>

#include "core/json.h"
#include "logging/audio_log.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/capture_common/streaming/app_stream.h"
#include "speaker/capture_common/streaming/denoiser_factory.h"
#include "speaker/capture_common/streaming/speech_tagger.h"
#include "speaker/continuous_capture/continuous/debug_dump.h"
#include "speaker/continuous_capture/continuous/sample_clock.h"
#include "speaker/system_input/default_devices.h"
#include "speaker/vad_capture/hop_segmenter.h"

namespace speaker::vad_capture {

namespace {

namespace asio = boost::asio;
using capture_common::CaptureExit;
using Wait = runtime::system_capture::VerifiedStream::Wait;

constexpr std::chrono::milliseconds kSampleWait{250};
constexpr std::chrono::seconds kRouteCheckEvery{1};
constexpr std::chrono::seconds kZeroRun{3};
constexpr float kNonzero = 0.00001f;
constexpr std::size_t kReadBlock = 4096;

std::int64_t ms_between(core::clock::MonoTime from, core::clock::MonoTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

asio::awaitable<CaptureExit> run_vad_capture(
    capture_common::App app, std::unique_ptr<runtime::system_capture::VerifiedStream> stream,
    std::string device_uid, core::clock::MonoTime started_at, audio_state::VadConfig config,
    std::uint32_t sample_rate, continuous_capture::continuous::SessionEnv env,
    TaggerFactory make_tagger) {
  // A zero rate would divide by zero in the captured_ms sum, and with a zero hop_size the buffer,
  // measured after each push, would never match it and no hop would complete.
  if (sample_rate == 0 || config.hop_size == 0) co_return CaptureExit::Stopped;
  const core::clock::Clock& clock = *env.clock;
  auto changed_from = env.output_changed_from ? env.output_changed_from : [](std::string_view uid) {
    return system_input::default_output_device_changed_from(uid);
  };
  auto now_ms = env.now_ms ? env.now_ms : [] { return audio_clock::now_ms(); };

  auto denoiser = capture_common::build_streaming_denoiser(config.denoiser_enabled, sample_rate);
  auto tagger = make_tagger ? make_tagger() : capture_common::StreamingSpeechTagger::create();
  if (!tagger) co_return CaptureExit::Stopped;
  // The stages hold plain pointers, so denoiser and tagger have to stay alive as long as
  // streaming_step can run.
  const capture_common::StreamingStages stages{denoiser.get(), nullptr, tagger->get()};

  // Both callbacks refer to app, which lives in the coroutine frame and so outlasts the segmenter.
  HopSegmenter segmenter(
      config, sample_rate,
      [&app](std::string_view event, std::string payload) { app.emit(event, std::move(payload)); },
      [&app](std::string_view event) { return app.is_heard(event); });
  const auto hop_size = static_cast<std::size_t>(config.hop_size);
  const std::uint64_t block_len =
      continuous_capture::continuous::source_samples_per_window(sample_rate);
  const std::int64_t block_ms = continuous_capture::continuous::chunk_ms_for(sample_rate);
  std::vector<float> hop_buffer;
  hop_buffer.reserve(hop_size);
  std::optional<std::int64_t> hop_start_ms;
  std::vector<float> stream_buffer;
  std::optional<std::int64_t> stream_start_ms;
  // Starting from now rather than from an empty value means a stream that is silent from its first
  // sample still has to run the full kZeroRun before the route is questioned.
  auto last_nonzero = clock.monotonic_now();
  auto last_route_check = last_nonzero;
  continuous_capture::continuous::SampleClock timestamps(sample_rate);
  std::uint64_t sample_count = 0;
  std::vector<float> block(kReadBlock);

  const bool debug_audio = env.debug_audio.value_or(capture_common::debug_audio_enabled());
  auto find_desktop = env.desktop_folder ? env.desktop_folder : [] {
    return continuous_capture::continuous::desktop_folder();
  };
  std::vector<float> debug_buffer;
  bool debug_saved = false;
  constexpr std::size_t kDebugSamples = 80000;

  // Hop and block sizes are independent. With a block_len of 1536 and hops of 1024, the first hop
  // only waits; the second makes 2048, so one block is sent and 512 samples stay for the next hop.
  // Only a hop that finds the buffer empty sets the start time.
  auto streaming_step = [&](std::span<const float> hop, std::int64_t ts) {
    if (stream_buffer.empty()) stream_start_ms = ts;
    stream_buffer.insert(stream_buffer.end(), hop.begin(), hop.end());
    // Every complete block, so a hop longer than a block never leaves a backlog.
    while (stream_buffer.size() >= block_len) {
      const std::int64_t block_ts = stream_start_ms ? *stream_start_ms : now_ms();
      const std::vector<float> chunk(
          stream_buffer.begin(), stream_buffer.begin() + static_cast<std::ptrdiff_t>(block_len));
      stream_buffer.erase(stream_buffer.begin(),
                          stream_buffer.begin() + static_cast<std::ptrdiff_t>(block_len));
      // The leftover begins one block later than the block just cut, so its time is derived from
      // that block and not from the hop that brought it.
      stream_start_ms = stream_buffer.empty() ? std::nullopt : std::optional(block_ts + block_ms);
      // The time is raised to at least 0 because a negative value would wrap to a huge one in the
      // unsigned cast.
      const auto sent = capture_common::emit_streaming_chunks(
          app, sample_rate, chunk, stages, std::nullopt,
          static_cast<std::uint64_t>(std::max<std::int64_t>(block_ts, 0)));
      if (!sent.empty() && debug_audio && !debug_saved) {
        for (const auto& c : sent) debug_buffer.insert(debug_buffer.end(), c.begin(), c.end());
        if (debug_buffer.size() >= kDebugSamples) {
          // Set before the folder lookup and the write, so a failure in either is not tried again
          // in this session. The 80000 samples are 5 seconds at 16000 Hz.
          debug_saved = true;
          if (const auto folder = find_desktop()) {
            if (const auto path = continuous_capture::continuous::write_debug_wav(
                    *folder, "brisvale_debug_audio_16k.wav", 16000, debug_buffer))
              app.emit("debug-audio-saved", core::json::write(path->string()));
          }
          // Swapping with an empty vector gives the memory back, which clear() would not promise.
          std::vector<float>().swap(debug_buffer);
        }
      }
    }
  };

  for (;;) {
    if (env.cancelled()) co_return CaptureExit::Stopped;
    if (audio_ipc::transport_failed(app)) co_return CaptureExit::Stopped;
    const Wait waited = co_await stream->wait(kSampleWait);
    // Checked again because cancellation can arrive while the coroutine is suspended in the wait;
    // without this, one more block would be handled.
    if (env.cancelled()) co_return CaptureExit::Stopped;
    if (waited == Wait::timed_out) {
      const auto now = clock.monotonic_now();
      if (now - last_route_check >= kRouteCheckEvery) {
        // last_route_check is shared with the zero-sample path below, so a check on either path
        // delays the next one on both.
        last_route_check = now;
        if (changed_from(device_uid)) {
          logging::write_audio(
              "[speaker-capture] device_change_detected trigger=route_poll mode=vad");
          co_return CaptureExit::RestartDeviceChanged;
        }
      }
      continue;
    }
    if (waited == Wait::route_changed) {
      logging::write_audio(
          "[speaker-capture] device_change_detected trigger=server_event mode=vad");
      co_return CaptureExit::RestartDeviceChanged;
    }
    if (waited == Wait::ended) {
      // The server ended the stream (its output went away, the server itself
      // did, or the ring overflowed): capture reopens at once.
      logging::write_audio(
          "[system-audio] consumer_received_stream_end mode=vad active_ms={} buffered_samples={} "
          "speech_chunks={} silence_chunks={}",
          ms_between(started_at, clock.monotonic_now()), hop_buffer.size(), segmenter.loud_hops(),
          segmenter.quiet_hops());
      co_return CaptureExit::RestartSilentStream;
    }
    const std::size_t got = stream->read(block);
    const auto now = clock.monotonic_now();
    // Estimates when the first sample of this block was captured, by counting back over what was
    // read and what still waits. With 4096 read and 704 waiting at 48000 Hz, that is 4800 samples,
    // or 100 ms before now.
    const std::int64_t captured_ms =
        now_ms() - static_cast<std::int64_t>((got + stream->available()) * 1000 / sample_rate);
    // sample_count has not advanced yet, so it is the index of the block's first sample, the one
    // captured_ms belongs to.
    timestamps.observe_block(sample_count, captured_ms);
    for (std::size_t i = 0; i < got; ++i) {
      const float x = block[i];
      // Taken before the count advances, so the hop carries the time of its own first sample even
      // when it spans two reads.
      if (hop_buffer.empty()) hop_start_ms = timestamps.at(sample_count);
      ++sample_count;
      if (std::abs(x) > kNonzero) {
        last_nonzero = now;
      } else if (now - last_nonzero >= kZeroRun && now - last_route_check >= kRouteCheckEvery) {
        last_route_check = now;
        if (changed_from(device_uid)) {
          logging::write_audio(
              "[speaker-capture] device_change_detected trigger=zero_samples mode=vad "
              "since_nonzero_ms={}",
              ms_between(last_nonzero, now));
          co_return CaptureExit::RestartDeviceChanged;
        }
      }
      hop_buffer.push_back(x);
      if (hop_buffer.size() == hop_size) {
        // Both consumers read the same buffer, so it is cleared only after the second. Clearing
        // keeps the capacity, and the next hop needs no allocation.
        streaming_step(hop_buffer, hop_start_ms.value_or(now_ms()));
        segmenter.process_hop(hop_buffer);
        hop_buffer.clear();
      }
    }
  }
}

}  // namespace speaker::vad_capture
