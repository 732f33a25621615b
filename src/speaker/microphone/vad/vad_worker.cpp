#include "speaker/microphone/vad/vad_worker.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <system_error>

#include "core/thread_name.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_dsp/level.h"
#include "speaker/audio_ipc/channel.h"
#include "speaker/audio_ipc/frame.h"
#include "speaker/capture_common/events.h"
#include "speaker/vora/session.h"

namespace speaker::microphone::vad {
namespace {

float peak_of(std::span<const float> x) {
  float peak = 0;
  for (const float s : x) peak = std::max(peak, std::abs(s));
  return peak;
}

double level_dbfs(double value) {
  if (!(value > 0)) return -120.0;
  return std::max(-120.0, 20.0 * std::log10(value));
}

std::string_view path_label(std::uint8_t code) {
  if (code == path_aec3) return "aec3_software";
  if (code == path_vpio) return "macos_vpio";
  return audio_ipc::raw_capture_path;
}

std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Closes the queue however the worker's body ends.
struct CloseOnExit {
  std::shared_ptr<audio_clock::AudioPacketQueue> queue;
  ~CloseOnExit() {
    if (queue) queue->close();
  }
};

class Worker {
 public:
  explicit Worker(VadInputs inputs) : in_(std::move(inputs)) {
    if (!in_.now_ms) in_.now_ms = [] { return audio_clock::now_ms(); };
    if (!in_.send) {
      in_.send = [app = in_.app](MicFrameOut f) {
        return audio_ipc::send_mic(app, std::move(f.payload), 16000, f.timestamp_ms, f.speech,
                                   f.vpio, f.capture_path, f.echo_cancelled, f.degraded);
      };
    }
    detector_input_.reserve(chunk_samples);
    pcm_.reserve(chunk_samples);
  }

  void run() {
    if (in_.noise_cancel) {
      noise_cancel_ = in_.noise_cancel();
    } else {
      noise_cancel_ = vora::VoraSession::create(16000, "mic");
    }
    while (std::optional<audio_clock::AudioPacket> packet = in_.queue->wait_pop()) {
      const bool go_on = on_packet(*packet);
      in_.queue->recycle(std::move(packet->samples));
      if (!go_on) break;
    }
  }

 private:
  bool on_packet(const audio_clock::AudioPacket& packet) {
    recovery::MicRecovery& rec = *in_.recovery;
    const std::size_t length = packet.samples.size();
    if (in_.startup.resolve({}) && logging::enabled()) {
      logging::write("[microphone] first_pcm_observed samples={} timestamp_ms={}", length,
                     packet.captured_at_ms);
    }
    const std::int64_t now = in_.now_ms();
    const std::size_t depth = in_.queue->depth();
    const std::int64_t previous_frame_ms = rec.last_frame_ms.exchange(now);
    rec.frames.fetch_add(1);
    rec.samples_total.fetch_add(length);
    if (!rec.established.exchange(true)) {
      logging::write_audio("[mic-capture] first_pcm_observed samples={} start_ms={}", length,
                           rec.attempt_age_ms());
    }
    const std::uint64_t since_open = rec.samples_since_open.fetch_add(length) + length;

    if (since_open > recovery::MicRecovery::verification_samples - 1 &&
        rec.awaiting_verification.load() && rec.awaiting_verification.exchange(false)) {
      confirm_recovery(since_open);
    }
    health_line(now, previous_frame_ms, depth, since_open);

    const bool was_empty = pending_.empty();
    if (noise_cancel_) {
      noise_cancel_->process_into(packet.samples, pending_);
    } else {
      pending_.insert(pending_.end(), packet.samples.begin(), packet.samples.end());
    }
    if (was_empty && !pending_.empty()) {
      chunk_ts_ = static_cast<std::uint64_t>(std::max<std::int64_t>(packet.captured_at_ms, 0));
      ts_known_ = true;
    }
    while (pending_.size() >= chunk_samples) {
      chunk_.assign(pending_.begin(), pending_.begin() + chunk_samples);
      pending_.erase(pending_.begin(), pending_.begin() + chunk_samples);
      if (!on_chunk()) return false;
    }
    return true;
  }

  void confirm_recovery(std::uint64_t since_open) {
    recovery::MicRecovery& rec = *in_.recovery;
    bool recovered = false;
    {
      std::lock_guard lock(rec.tracker_mutex);
      const auto now = rec.clock().monotonic_now();
      if (std::optional<device_recovery::Recovered> marked = rec.tracker.mark_recovered(now)) {
        logging::write_audio(
            "[mic-recovery] recovered episode={} attempts={} elapsed_ms={} verification=frames "
            "samples_since_open={} first_audio_after_open_ms={}",
            marked->episode, marked->attempts, whole_ms(marked->elapsed), since_open,
            rec.attempt_age_ms());
        recovered = true;
      }
    }
    if (recovered && rec.app) {
      capture_common::emit_audio_device_change_recovered(*rec.app, "microphone");
    }
  }

  void health_line(std::int64_t now, std::int64_t previous_frame_ms, std::size_t depth,
                   std::uint64_t since_open) {
    recovery::MicRecovery& rec = *in_.recovery;
    std::int64_t last = rec.last_health_ms.load();
    if (now - last < health_interval_ms) return;
    if (!rec.last_health_ms.compare_exchange_strong(last, now)) return;
    std::string levels;
    {
      std::lock_guard lock(rec.level_mutex);
      const recovery::LevelWindow& w = rec.level_window;
      const double rms =
          w.samples == 0 ? 0.0 : std::sqrt(w.sum_squares / static_cast<double>(w.samples));
      levels = fmt::format(
          "input_peak_dbfs={:.1f} input_rms_dbfs={:.1f} speech_frames={} vad_frames={} "
          "max_speech_prob={:.2f}",
          level_dbfs(w.peak), level_dbfs(rms), w.speech_packets, w.packets, w.max_speech_prob);
      rec.level_window = {};
    }
    const std::uint64_t total = rec.samples_total.load();
    const std::int64_t gap = previous_frame_ms == 0 ? 0 : now - previous_frame_ms;
    logging::write_audio(
        "[mic-pipeline] health stage=vad_worker packets={} samples={} audio_s={:.1f} "
        "gap_since_previous_packet_ms={} vad_queue_depth={} attempt_age_ms={} "
        "samples_since_open={} {}",
        rec.frames.load(), total, static_cast<double>(total) / 16000.0, gap, depth,
        rec.attempt_age_ms(), since_open, levels);
  }

  bool on_chunk() {
    if (!ts_known_) {
      chunk_ts_ = static_cast<std::uint64_t>(std::max<std::int64_t>(in_.now_ms(), 0));
    }
    const std::uint8_t path = in_.capture_path->load();
    const LevelStage stage = level_stage(chunk_, path, envelope_, detector_input_);
    float prob = 0;
    // Digital silence holds no voice: the detector is not asked.
    if (in_.detector && !audio_dsp::is_digital_silence(chunk_)) {
      if (Result<float> p = in_.detector->detect_speech_prob(detector_input_)) prob = *p;
    }
    const bool flag = hysteresis_.next(prob, stage.gate);
    {
      std::lock_guard lock(in_.recovery->level_mutex);
      recovery::LevelWindow& w = in_.recovery->level_window;
      ++w.packets;
      if (flag) ++w.speech_packets;
      w.samples += chunk_samples;
      double squares = 0;
      for (const float s : chunk_) squares += static_cast<double>(s) * s;
      w.sum_squares += squares;
      w.peak = std::max(w.peak, peak_of(chunk_));
      w.max_speech_prob = std::max(w.max_speech_prob, prob);
    }
    ++chunk_count_;
    if ((flag != last_logged_flag_ || chunk_count_ % log_every_chunks == 0) && logging::enabled()) {
      logging::write("[Mic VAD] prob={:.3f} speaking={} baseline={:.3f} on_thr={:.3f}", prob, flag,
                     speech_baseline, speech_on);
    }
    last_logged_flag_ = flag;

    pcm_.clear();
    for (const float s : chunk_) pcm_.push_back(to_pcm16(s));
    const bool echo_cancelled = in_.echo_cancelled->load();
    MicFrameOut frame{audio_ipc::pcm_to_bytes(pcm_),
                      chunk_ts_,
                      flag,
                      echo_cancelled,
                      path_label(path),
                      echo_cancelled,
                      !echo_cancelled};
    if (!in_.send(std::move(frame))) return false;
    chunk_ts_ += chunk_ms;
    ts_known_ = true;
    return true;
  }

  VadInputs in_;
  std::unique_ptr<vora::VoraSession> noise_cancel_;
  std::deque<float> pending_;
  std::vector<float> chunk_;
  std::vector<float> detector_input_;
  std::vector<std::int16_t> pcm_;
  std::uint64_t chunk_ts_ = 0;
  bool ts_known_ = false;
  float envelope_ = 0;
  SpeechHysteresis hysteresis_;
  std::uint64_t chunk_count_ = 0;
  bool last_logged_flag_ = false;
};

}  // namespace

LevelStage level_stage(std::span<const float> chunk, std::uint8_t capture_path, float& envelope,
                       std::vector<float>& detector_input) {
  const float peak = peak_of(chunk);
  detector_input.assign(chunk.begin(), chunk.end());
  if (capture_path == path_vpio && peak < vpio_gate_peak) return {false};
  envelope = std::max(std::max(peak, envelope * envelope_decay), envelope_floor);
  const float gain = std::clamp(level_target / envelope, min_gain, max_gain);
  for (float& v : detector_input) v = std::clamp(v * gain, -1.0f, 1.0f);
  return {true};
}

bool SpeechHysteresis::next(float prob, bool gate) {
  if (prob >= speech_on) {
    speaking_ = true;
    below_count_ = 0;
    return gate;
  }
  if (prob >= speech_baseline) {
    below_count_ = 0;
    return speaking_ && gate;
  }
  if (!speaking_) return false;
  ++below_count_;
  if (below_count_ < chunks_to_end_speech) return gate;
  speaking_ = false;
  below_count_ = 0;
  return false;
}

std::int16_t to_pcm16(float sample) {
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

void run_vad_worker(VadInputs inputs) {
  CloseOnExit closer{inputs.queue};
  logging::write("[thread-lifecycle] started role=mic-vad-processing");
  {
    Worker worker(std::move(inputs));
    worker.run();
  }
  logging::write("[thread-lifecycle] stopped role=mic-vad-processing");
}

VadWorker::~VadWorker() {
  if (queue_) queue_->close();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

Result<VadWorker> start_vad_worker(VadInputs inputs) {
  std::shared_ptr<audio_clock::AudioPacketQueue> queue = inputs.queue;
  try {
    std::thread thread =
        core::thread_name::spawn("mic-vad-processing", [in = std::move(inputs)]() mutable {
          std::shared_ptr<audio_clock::AudioPacketQueue> q = in.queue;
          try {
            run_vad_worker(std::move(in));
          } catch (...) {
            // A failure inside the worker ends it; the queue is closed all the same.
            if (q) q->close();
          }
        });
    return VadWorker(std::move(queue), std::move(thread));
  } catch (const std::system_error& e) {
    return error(e.what());
  }
}

}  // namespace speaker::microphone::vad
