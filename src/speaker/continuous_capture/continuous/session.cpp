#include "speaker/continuous_capture/continuous/session.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "core/json.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/capture_common/streaming/app_stream.h"
#include "speaker/capture_common/streaming/denoiser_factory.h"
#include "speaker/continuous_capture/continuous/debug_dump.h"
#include "speaker/continuous_capture/continuous/encoding.h"
#include "speaker/continuous_capture/continuous/finalization.h"
#include "speaker/continuous_capture/continuous/sample_clock.h"
#include "speaker/continuous_capture/continuous/state.h"
#include "speaker/system_input/default_devices.h"

namespace speaker::continuous_capture::continuous {

namespace {

using capture_common::CaptureExit;
using Wait = runtime::system_capture::VerifiedStream::Wait;
namespace asio = boost::asio;

constexpr std::chrono::milliseconds kPollTick{50};
constexpr std::size_t kReadBlock = 4096;

// The most recent samples, at most `capacity`, in a buffer allocated once.
class RecordingRing {
 public:
  explicit RecordingRing(std::size_t capacity) : samples_(std::max<std::size_t>(capacity, 1)) {}
  void append(std::span<const float> in) {
    for (const float s : in) {
      samples_[next_] = s;
      next_ = (next_ + 1) % samples_.size();
      size_ = std::min(size_ + 1, samples_.size());
    }
  }
  std::vector<float> ordered() const {
    std::vector<float> out;
    out.reserve(size_);
    const std::size_t start = (next_ + samples_.size() - size_) % samples_.size();
    for (std::size_t i = 0; i < size_; ++i) out.push_back(samples_[(start + i) % samples_.size()]);
    return out;
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<float> samples_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
};

std::uint64_t saturate_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::int64_t chunk_ms_for(std::uint32_t sample_rate) {
  if (sample_rate == 0) return 0;
  const double ms = static_cast<double>(source_samples_per_window(sample_rate)) /
                    static_cast<double>(sample_rate) * 1000.0;
  return static_cast<std::int64_t>(std::llround(ms));
}

asio::awaitable<CaptureExit> run_continuous_capture(
    capture_common::App app, std::unique_ptr<runtime::system_capture::VerifiedStream> stream,
    std::uint32_t sample_rate, audio_state::VadConfig config, std::string output_device_uid,
    core::clock::MonoTime started_at, SessionEnv env) {
  // A rate of 0 cannot time or cut anything: the run cannot start.
  if (sample_rate == 0) {
    logging::write_audio("[system-audio] continuous_capture_refused reason=sample_rate_zero");
    co_return CaptureExit::Stopped;
  }
  const core::clock::Clock& clock = *env.clock;
  auto changed_from = env.output_changed_from ? env.output_changed_from : [](std::string_view uid) {
    return system_input::default_output_device_changed_from(uid);
  };
  auto now_ms = env.now_ms ? env.now_ms : [] { return audio_clock::now_ms(); };
  auto emit = [&app](std::string_view event, std::string payload) {
    app.emit(event, std::move(payload));
  };

  // Start-up.
  RecordingRing recording(static_cast<std::size_t>(sample_rate) * 5);
  const auto loop_started = clock.monotonic_now();
  auto denoiser = capture_common::build_streaming_denoiser(config.denoiser_enabled, sample_rate);
  auto manual_stop = std::make_shared<std::atomic<bool>>(false);
  const auto desktop = app.desktop.lock();
  std::optional<platform::desktop::ListenerId> listener;
  if (desktop)
    listener = desktop->listen(
        std::string(manual_stop_event),
        [manual_stop](const platform::desktop::Event&) { manual_stop->store(true); });
  auto unlisten = [&] {
    if (desktop && listener) desktop->unlisten(*listener);
    listener.reset();
  };
  app.emit("continuous-recording-start", core::json::write(config.max_recording_duration_secs));
  const std::uint64_t chunk_len = source_samples_per_window(sample_rate);
  const std::int64_t chunk_ms = chunk_ms_for(sample_rate);
  const bool debug_audio = env.debug_audio.value_or(capture_common::debug_audio_enabled());
  auto find_desktop = env.desktop_folder ? env.desktop_folder : [] { return desktop_folder(); };
  std::vector<float> debug_original;
  std::vector<float> debug_resampled;
  const std::size_t debug_target = static_cast<std::size_t>(sample_rate) * 5;
  bool debug_saved = false;
  if (debug_audio)
    logging::write(
        "[DEBUG AUDIO] Will auto-save first 5 seconds of BOTH original ({}Hz) and resampled "
        "(16kHz) audio to Desktop",
        sample_rate);
  std::vector<float> streaming_buffer;
  streaming_buffer.reserve(chunk_len);
  std::optional<std::int64_t> streaming_ts;
  state::StreamHealth health(clock.monotonic_now(), loop_started);
  std::uint64_t chunks_sent = 0;

  logging::write("[SPEAKER VERIFICATION] Initializing Silero VAD for speaker verification");
  auto detector = env.make_detector();
  if (!detector) {
    logging::write("[SPEAKER VERIFICATION] ❌ Failed to initialize Silero VAD: {}",
                   detector.error());
    unlisten();
    co_return CaptureExit::Stopped;
  }
  logging::write("[SPEAKER VERIFICATION] ✅ Silero VAD initialized successfully!");
  ContinuousSegmenter segmenter(std::move(*detector), sample_rate, emit, clock,
                                [&app](std::string_view event) { return app.is_heard(event); });
  std::uint64_t sample_count = 0;
  SampleClock timestamps(sample_rate);
  std::vector<float> block(kReadBlock);

  bool restart_requested = false;
  bool device_changed = false;
  const capture_common::StreamingStages stages{denoiser.get(), nullptr, nullptr};

  auto streaming_step = [&] {
    std::vector<float> chunk(streaming_buffer.begin(),
                             streaming_buffer.begin() + static_cast<std::ptrdiff_t>(chunk_len));
    streaming_buffer.erase(streaming_buffer.begin(),
                           streaming_buffer.begin() + static_cast<std::ptrdiff_t>(chunk_len));
    const std::int64_t ts = streaming_ts ? *streaming_ts : now_ms();
    streaming_ts = streaming_buffer.empty() ? std::nullopt : std::optional(ts + chunk_ms);
    const auto normalized = encoding::normalize_streaming_chunk(chunk);
    const auto sent = capture_common::emit_streaming_chunks(
        app, sample_rate, normalized, stages, segmenter.speech_active(),
        static_cast<std::uint64_t>(std::max<std::int64_t>(ts, 0)));
    if (!sent.empty()) {
      chunks_sent += sent.size();
      health.record_delivery(clock.monotonic_now());
      if (debug_audio && !debug_saved) {
        debug_original.insert(debug_original.end(), normalized.begin(), normalized.end());
        for (const auto& c : sent)
          debug_resampled.insert(debug_resampled.end(), c.begin(), c.end());
        if (debug_original.size() >= debug_target) {
          debug_saved = true;
          logging::write(
              "[DEBUG AUDIO] Collected {} original + {} resampled samples, saving to Desktop...",
              debug_original.size(), debug_resampled.size());
          if (const auto folder = find_desktop()) {
            if (const auto path = write_debug_wav(*folder, "brisvale_debug_audio_ORIGINAL.wav",
                                                  sample_rate, debug_original))
              logging::write(
                  "[DEBUG AUDIO] ✅ Saved ORIGINAL {} seconds at {}Hz to: \"{}\"",
                  static_cast<float>(debug_original.size()) / static_cast<float>(sample_rate),
                  sample_rate, path->string());
            if (const auto path = write_debug_wav(*folder, "brisvale_debug_audio_16k.wav", 16000,
                                                  debug_resampled))
              logging::write("[DEBUG AUDIO] ✅ Saved RESAMPLED {} seconds at 16kHz to: \"{}\"",
                             static_cast<float>(debug_resampled.size()) / 16000.0f, path->string());
            app.emit("debug-audio-saved",
                     core::json::write(
                         std::string("Both original and resampled audio saved to Desktop")));
          }
          std::vector<float>().swap(debug_original);
          std::vector<float>().swap(debug_resampled);
        }
      }
    }
  };

  auto finalise = [&]() -> CaptureExit {
    if (!streaming_buffer.empty()) {
      const std::int64_t ts = streaming_ts ? *streaming_ts : now_ms();
      capture_common::flush_streaming_chunks(
          app, sample_rate, streaming_buffer, stages, segmenter.speech_active(),
          static_cast<std::uint64_t>(std::max<std::int64_t>(ts, 0)));
    }
    unlisten();
    if (restart_requested || device_changed)
      return device_changed ? CaptureExit::RestartDeviceChanged : CaptureExit::RestartSilentStream;
    const auto samples = recording.ordered();
    return finalization::finish_capture(emit, sample_rate, samples, CaptureExit::Stopped);
  };

  for (;;) {
    if (env.cancelled()) {
      unlisten();
      co_return CaptureExit::Stopped;
    }
    if (audio_ipc::transport_failed(app)) co_return finalise();
    if (manual_stop->load()) {
      logging::write("Continuous capture stopped by user request");
      co_return finalise();
    }
    if (health.check_timeout(chunks_sent, clock.monotonic_now())) {
      restart_requested = true;
      co_return finalise();
    }
    const Wait waited = co_await stream->wait(kPollTick);
    if (env.cancelled()) {
      unlisten();
      co_return CaptureExit::Stopped;
    }
    if (waited == Wait::timed_out) {
      if (manual_stop->load()) co_return finalise();
      continue;
    }
    if (waited == Wait::route_changed) {
      logging::write_audio(
          "[speaker-capture] device_change_detected trigger=server_event mode=continuous");
      restart_requested = true;
      device_changed = true;
      co_return finalise();
    }
    if (waited == Wait::ended) {
      // The server ended the stream (its output went away, the server itself
      // did, or the ring overflowed): capture reopens at once rather than
      // after the dead-stream timeout.
      logging::write_audio(
          "[system-audio] consumer_received_stream_end mode=continuous sample_count={} "
          "chunks_sent={} active_ms={}",
          sample_count, chunks_sent, saturate_ms(clock.monotonic_now() - started_at));
      restart_requested = true;
      co_return finalise();
    }

    // A block of samples, handled in pieces that end at chunk boundaries.
    const std::size_t got = stream->read(block);
    const auto now = clock.monotonic_now();
    const std::int64_t read_ms = now_ms();
    const std::size_t behind = stream->available();
    const std::int64_t captured_ms =
        read_ms - static_cast<std::int64_t>((got + behind) * 1000 / sample_rate);
    timestamps.observe_block(sample_count, captured_ms);

    std::span<const float> rest(block.data(), got);
    while (!rest.empty()) {
      // Pieces also end at each second, so progress keeps its place.
      const std::size_t piece_len =
          std::min<std::size_t>({rest.size(), chunk_len - streaming_buffer.size(),
                                 sample_rate - sample_count % sample_rate});
      std::span<const float> piece = rest.first(piece_len);
      // Per-sample rules: a manual stop drops the sample it is seen at; a
      // device change ends the run at its sample, which goes nowhere else.
      std::size_t take = piece.size();
      bool stop_now = false;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (manual_stop->load()) {
          take = i;
          stop_now = true;
          break;
        }
        if (health.observe_sample(output_device_uid, piece[i], now, changed_from)) {
          take = i;
          restart_requested = true;
          device_changed = true;
          stop_now = true;
          break;
        }
        const std::uint64_t n = sample_count + i + 1;
        if ((n < 6 || n % 48000 == 0) && logging::enabled())
          logging::write("[Stream Capture] sample #{}: value={:.8}", n, piece[i]);
        if (n == 48000) {
          const auto held = recording.ordered();
          std::size_t nonzero = 0;
          double squares = 0;
          float peak = 0;
          for (const float s : held) {
            if (std::abs(s) > 1e-10f) ++nonzero;
            squares += static_cast<double>(s) * s;
            peak = std::max(peak, std::abs(s));
          }
          const double rms =
              held.empty() ? 0.0 : std::sqrt(squares / static_cast<double>(held.size()));
          logging::write(
              "[Stream Capture] First ~1 sec stats: {} samples, nonzero: {}/{}, RMS: {:.8}, peak: "
              "{:.8}",
              held.size(), nonzero, held.size(), rms, peak);
        }
      }
      const auto kept = piece.first(take);
      if (!kept.empty()) {
        const std::uint64_t before = sample_count;
        if (streaming_buffer.empty()) streaming_ts = timestamps.at(sample_count);
        sample_count += kept.size();
        recording.append(kept);
        streaming_buffer.insert(streaming_buffer.end(), kept.begin(), kept.end());
        segmenter.push(kept);
        if (streaming_buffer.size() >= chunk_len) streaming_step();
        if (sample_count / sample_rate != before / sample_rate) {
          const auto elapsed =
              std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic_now() - started_at)
                  .count();
          app.emit(
              "recording-progress",
              core::json::write(static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0))));
        }
      }
      if (stop_now) co_return finalise();
      rest = rest.subspan(piece_len);
    }
  }
}

}  // namespace speaker::continuous_capture::continuous
