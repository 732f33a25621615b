/*
 * Turns microphone chunks and the reference into echo-cancelled packets on a queue. Each chunk is
 * resampled into a FIFO and cut into frames, which wait in a short hold queue. A frame leaving the
 * hold is paired with the next stretch of reference, passed through the canceller and the level
 * guard, and gathered into a packet. The reference is drained before frames are cut, so a released
 * frame can use what has just arrived. Counters kept along the way feed a periodic health log, and
 * optional dumps record the exact inputs of every pair.
 */
#include "speaker/aec3_mic/engine/engine.h"

#include <cmath>
#include <cstring>

#include "core/atomic_file.h"
#include "logging/audio_log.h"
#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/audio_dsp/level.h"

namespace speaker::aec3_mic::engine {
namespace {

// Sums in double so that long or quiet inputs keep their precision. An empty span gives 0 instead
// of a division by zero. For {0.6, 0.8} the sum is 1.0, the mean 0.5 and the result about 0.707.
float rms_of(std::span<const float> x) {
  if (x.empty()) return 0;
  double sum = 0;
  for (const float s : x) sum += static_cast<double>(s) * s;
  return static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

// The floor of 1e-6 keeps log10 away from zero, so silence reads -120 dB. A value of 0.5 reads
// about -6.0.
double dbfs(float value) { return 20.0 * std::log10(std::max(value, 1e-6f)); }

// Writes the low byte first, as WAV requires, whatever the host's byte order: 0x01020304 becomes
// 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

// Builds the whole file in memory: a 44-byte header, then four bytes per sample. Sizes are 32-bit
// fields, and the single channel is fixed in the header, so samples must not be interleaved.
std::string float_wav(std::span<const float> samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out its own 8-byte prefix: 44 - 8 = 36 header bytes plus the data.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 3);  // IEEE float
  put_u16(out, 1);
  put_u32(out, rate);
  // Bytes per second: one channel of 4-byte samples, so 16000 Hz gives 64000.
  put_u32(out, rate * 4);
  put_u16(out, 4);
  put_u16(out, 32);
  out += "data";
  put_u32(out, data_bytes);
  for (const float s : samples) {
    std::uint32_t bits = 0;
    // Copies the bit pattern, since a cast would convert the value and a pointer cast would break
    // the aliasing rules.
    std::memcpy(&bits, &s, 4);
    put_u32(out, bits);
  }
  return out;
}

Aec3Engine::Aec3Engine(std::uint32_t mic_rate, std::unique_ptr<EchoCanceller> canceller,
                       std::shared_ptr<audio_clock::AudioPacketQueue> queue, EngineEnv env)
    : canceller_(std::move(canceller)),
      queue_(std::move(queue)),
      env_(std::move(env)),
      mic_resampler_(mic_rate),
      ref_resampler_(engine_rate) {
  // Both defaults must be in place before the clock is read below and before the first chunk
  // drains the bus.
  if (!env_.take_reference) env_.take_reference = [] { return take_reference(); };
  if (!env_.now_ms) env_.now_ms = [] { return audio_clock::now_ms(); };
  mic_fifo_.reserve(8192);
  ref_scratch_.reserve(8192);
  packet_.reserve(packet_samples);
  started_ms_ = last_snapshot_ms_ = env_.now_ms();
}

void Aec3Engine::process_chunk(const MicChunk& chunk) {
  if (!heard_mic_ && !chunk.samples.empty()) {
    // System audio queued while the microphone stream was still starting can
    // never meet the echo it caused: kept, it would stay a permanent backlog
    // that puts the reference behind the echo.
    heard_mic_ = true;
    (void)env_.take_reference();
  }
  // Samples left from earlier chunks precede this one, at 16 per millisecond. With 80 left and a
  // chunk stamped 1000, the next frame starts at 1000 - 5 = 995. This must be measured before the
  // new samples are added.
  const auto pending_ms = static_cast<std::int64_t>(mic_fifo_.size() / 16);
  const std::int64_t estimate = static_cast<std::int64_t>(chunk.timestamp_ms) - pending_ms;
  const auto estimate_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(estimate, 0));
  if (mic_fifo_.empty()) {
    next_frame_ms_ = estimate_ms;
  } else {
    const std::int64_t diff = static_cast<std::int64_t>(next_frame_ms_) - estimate;
    // Small timestamp jitter is ignored so that frame times stay 10 ms apart. With a running time
    // of 1200 and an estimate of 995, the difference of 205 re-anchors it; with 1050 the
    // difference of 55 leaves it alone.
    if (diff > reanchor_ms || diff < -reanchor_ms) next_frame_ms_ = estimate_ms;
  }
  mic_resampler_.process(chunk.samples, mic_fifo_);

  for (RefChunk& ref : env_.take_reference()) {
    // The resampler is reset only when the rate changes, since its state must carry over between
    // chunks of one stream. The known rate starts at engine_rate, so a first chunk at any other
    // rate already counts as a change.
    if (ref.sample_rate != reference_rate_) {
      ref_resampler_.reset(ref.sample_rate);
      ++reference_rate_changes_;
      if (logging::enabled()) {
        logging::write("[AEC3 Health] reference_rate_changed old_rate={} new_rate={} changes={}",
                       reference_rate_, ref.sample_rate, reference_rate_changes_);
      }
      reference_rate_ = ref.sample_rate;
    }
    ref_scratch_.clear();
    ref_resampler_.process(ref.samples, ref_scratch_);
    ref_fifo_.insert(ref_fifo_.end(), ref_scratch_.begin(), ref_scratch_.end());
  }
  if (ref_fifo_.size() > ref_fifo_limit) {
    // Trimming goes well below the limit, so it does not recur with each chunk: 8100 samples lose
    // the oldest 4900 and keep 3200, while exactly 8000 are left alone.
    const std::size_t drop = ref_fifo_.size() - ref_fifo_keep;
    ref_fifo_.erase(ref_fifo_.begin(), ref_fifo_.begin() + static_cast<std::ptrdiff_t>(drop));
    if (logging::enabled()) {
      logging::write("\xF0\x9F\x8E\xA4 [AEC3] reference backlog trimmed by {} samples", drop);
    }
  }

  std::size_t consumed = 0;
  // consumed advances instead of erasing per frame, so the vector is shifted once at the end. With
  // 160-sample frames, 500 samples give three frames and leave 20 for the next chunk.
  while (mic_fifo_.size() - consumed >= frame_samples) {
    HeldFrame frame;
    std::copy_n(mic_fifo_.begin() + static_cast<std::ptrdiff_t>(consumed), frame_samples,
                frame.samples.begin());
    frame.timestamp_ms = next_frame_ms_;
    next_frame_ms_ += 10;
    consumed += frame_samples;
    mic_hold_.push_back(frame);
    // The seventh frame pushes out the oldest, so six stay held. The oldest is copied before the
    // pop, which would leave a reference to it dangling.
    if (mic_hold_.size() == hold_frames) {
      const HeldFrame oldest = mic_hold_.front();
      mic_hold_.pop_front();
      frame_step(oldest);
    }
  }
  mic_fifo_.erase(mic_fifo_.begin(), mic_fifo_.begin() + static_cast<std::ptrdiff_t>(consumed));

  // Both dumps grow by one frame together, so checking one is enough. The limit of 192000 samples
  // is 12 seconds at 16 kHz.
  if (env_.dumping && mic_dump_.size() >= dump_samples) write_dumps();
  snapshot_if_due();
}

// Takes one frame of reference for every microphone frame, even when the canceller is skipped or
// fails, so the two streams stay in step.
void Aec3Engine::frame_step(const HeldFrame& frame) {
  std::array<float, frame_samples> render{};
  // A partial frame is used up and zero-padded: 100 samples left become 100 samples and 60 zeros.
  if (ref_fifo_.size() < frame_samples) {
    std::copy(ref_fifo_.begin(), ref_fifo_.end(), render.begin());
    ref_fifo_.clear();
    ++dry_reference_frames_;
  } else {
    std::copy_n(ref_fifo_.begin(), frame_samples, render.begin());
    ref_fifo_.erase(ref_fifo_.begin(), ref_fifo_.begin() + frame_samples);
  }
  ++reference_frames_;
  if (env_.dumping) {
    ref_dump_.insert(ref_dump_.end(), render.begin(), render.end());
    mic_dump_.insert(mic_dump_.end(), frame.samples.begin(), frame.samples.end());
  }
  std::array<float, frame_samples> out{};
  // A silent microphone frame has no echo to remove: it stays silent. The
  // canceller is spared it when the reference is silent too (its history then
  // loses only zeros) or once the microphone has been silent for a second (a
  // muted or absent one). A short pause between words still goes through, so the
  // echo of what plays during it meets its reference.
  const bool silent_mic = audio_dsp::is_digital_silence(frame.samples);
  // Any frame that is not silent restarts the count. While the reference plays, the first 100
  // silent frames still reach the canceller and the 101st is skipped.
  silent_mic_frames_ = silent_mic ? silent_mic_frames_ + 1 : 0;
  const bool skip = silent_mic && (audio_dsp::is_digital_silence(render) ||
                                   silent_mic_frames_ > silent_mic_skip_after);
  // Starts as true so that a skipped frame goes on as zeros through the guard and into the packet,
  // leaving no gap in time.
  Result<bool> processed = true;
  if (!skip) {
    // A failed render push is only logged; the microphone frame is still processed. The push runs
    // whether or not logging is on.
    if (Status pushed = canceller_->push_render(render); !pushed && logging::enabled()) {
      logging::write("\xF0\x9F\x8E\xA4 [AEC3] render push error: {}", pushed.error());
    }
    processed = canceller_->process_capture(frame.samples, out);
  }
  if (!processed) {
    if (logging::enabled()) {
      logging::write("\xF0\x9F\x8E\xA4 [AEC3] capture processing error: {}", processed.error());
    }
    return;
  }
  // False means no output for this frame, so nothing joins the packet and frames_processed_ stays
  // put.
  if (!*processed) return;
  const mic_level_guard::GuardEvent event = guard_.process(out, rms_of(render));
  if (event.kind == mic_level_guard::GuardEvent::Kind::engaged) {
    logging::write_audio(
        "[mic-level-guard] engaged speech_peak_dbfs={:.1f} target_gain_db={:.1f} "
        "frames_processed={}",
        dbfs(event.speech_peak), dbfs(event.target_gain), frames_processed_);
  } else if (event.kind == mic_level_guard::GuardEvent::Kind::released) {
    logging::write_audio("[mic-level-guard] released speech_peak_dbfs={:.1f} frames_processed={}",
                         dbfs(event.speech_peak), frames_processed_);
  }
  // A packet carries the time of its first frame.
  if (packet_.empty()) packet_ms_ = frame.timestamp_ms;
  packet_.insert(packet_.end(), out.begin(), out.end());
  ++frames_processed_;
  if (packet_.size() >= packet_samples) {
    // Uses a buffer from the queue's spares, while packet_ keeps its own storage for the next
    // packet.
    audio_clock::AudioPacket packet{queue_->take_buffer(), static_cast<std::int64_t>(packet_ms_)};
    packet.samples.insert(packet.samples.end(), packet_.begin(), packet_.end());
    packet_.clear();
    const audio_clock::AudioPacketPushResult result = queue_->try_push(std::move(packet));
    // A refused packet is not retried; its audio is lost and only the log shows it.
    if (result != audio_clock::AudioPacketPushResult::Accepted) {
      logging::write_audio(
          "[Mic Health] aec_to_vad_backpressure result={} queue_depth={} frames_processed={}",
          audio_clock::name(result), queue_->depth(), frames_processed_);
    }
  }
}

void Aec3Engine::write_dumps() {
  const std::optional<std::filesystem::path> dir = env_.dump_dir ? env_.dump_dir() : std::nullopt;
  if (dir && !dir->empty()) {
    // Recordings of the user's audio: a missing folder is made private (0700)
    // and the files are the user's alone (0600, atomic_file's default).
    (void)core::atomic_file::create_missing_dirs(*dir);
    (void)core::atomic_file::write(*dir / "aec3_fed_ref.wav", float_wav(ref_dump_, engine_rate));
    (void)core::atomic_file::write(*dir / "aec3_fed_mic.wav", float_wav(mic_dump_, engine_rate));
  }
  // Cleared even when no folder was usable, so the recordings cannot grow without bound.
  ref_dump_.clear();
  mic_dump_.clear();
}

void Aec3Engine::snapshot_if_due() {
  const std::int64_t now = env_.now_ms();
  if (now - last_snapshot_ms_ < snapshot_interval_ms) return;
  // The next interval counts from this snapshot, so a late one is not followed by a burst to catch
  // up.
  last_snapshot_ms_ = now;
  if (!logging::enabled()) {
    (void)canceller_->pull_metrics();
    return;
  }
  // Guards against dividing by zero before the first frame. 250 dry frames out of 1000 give 25.0.
  const double dry_percent = reference_frames_ == 0
                                 ? 0.0
                                 : static_cast<double>(dry_reference_frames_) * 100.0 /
                                       static_cast<double>(reference_frames_);
  logging::write(
      "[AEC3 Health] snapshot uptime_ms={} frames_processed={} reference_frames={} "
      "dry_reference_frames={} dry_reference_percent={:.1f} ref_fifo_samples={} "
      "mic_fifo_samples={} mic_hold_frames={} reference_rate={} reference_rate_changes={}",
      now - started_ms_, frames_processed_, reference_frames_, dry_reference_frames_, dry_percent,
      ref_fifo_.size(), mic_fifo_.size(), mic_hold_.size(), reference_rate_,
      reference_rate_changes_);
  const std::vector<std::string> reports = canceller_->pull_metrics();
  for (const std::string& report : reports) {
    logging::write("\xF0\x9F\x8E\xA4 [AEC3] frames={} ref_backlog={} metrics={}", frames_processed_,
                   ref_fifo_.size(), report);
  }
  if (reports.empty())
    logging::write("[AEC3 Metrics] no_packet_available frames={}", frames_processed_);
}

}  // namespace speaker::aec3_mic::engine
