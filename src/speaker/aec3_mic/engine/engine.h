// The echo-cancelling engine of one microphone attempt, without the device: it
// takes microphone buffers (MicChunk) and the system-audio reference, brings
// both to 16 kHz with stateful resamplers, cuts 10 ms frames, holds six
// microphone frames back (60 ms) so the matching reference has arrived, runs
// the canceller (not for a frame of digital silence while the reference is
// silent too or after a second of silent microphone: it stays silent) and the
// level guard, and pushes 30 ms packets into the
// attempt's queue.
//
// Reference queued before the microphone's first samples is dropped: it can
// never meet the echo it caused.
//
// Timestamps: a frame carries the running time of the microphone FIFO; a chunk
// whose own time is more than 100 ms away from it re-anchors it. The reference
// FIFO is trimmed to its newest 200 ms when it holds more than 500 ms. A render
// frame that the reference cannot fill is padded with zeros (a dry frame), so
// the microphone flows without system audio.
//
// Used by one thread (the microphone-capture thread); nothing here locks except
// the reference bus when the engine drains it.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "speaker/aec3_mic/engine/canceller.h"
#include "speaker/aec3_mic/ref_bus.h"
#include "speaker/audio_clock/packet_queue.h"
#include "speaker/mic_level_guard/mic_level_guard.h"
#include "speaker/microphone/conversion/conversion.h"

namespace speaker::aec3_mic::engine {

inline constexpr std::size_t hold_frames = 7;
inline constexpr std::size_t packet_samples = 480;
inline constexpr std::size_t ref_fifo_limit = 8000;
inline constexpr std::size_t ref_fifo_keep = 3200;
inline constexpr std::int64_t reanchor_ms = 100;
inline constexpr std::size_t dump_samples = 192000;
inline constexpr std::int64_t snapshot_interval_ms = 10000;
// Silent microphone frames in a row after which the canceller is no longer run
// for them even while the reference plays (one second).
inline constexpr std::uint64_t silent_mic_skip_after = 100;

// One microphone buffer after downmixing, stamped when it was forwarded.
struct MicChunk {
  std::vector<float> samples;
  std::uint64_t timestamp_ms = 0;
};

using StreamResampler = microphone::conversion::StreamResampler;

struct EngineEnv {
  // Empty: the process's reference bus.
  std::function<std::deque<RefChunk>()> take_reference;
  // The audio clock (empty: speaker::audio_clock::now_ms).
  std::function<std::int64_t()> now_ms;
  // Dumping is on when set; the folder is read again at each write, made
  // (0700) when missing, and nothing is written when it is unusable.
  std::function<std::optional<std::filesystem::path>()> dump_dir;
  bool dumping = false;
};

class Aec3Engine {
 public:
  Aec3Engine(std::uint32_t mic_rate, std::unique_ptr<EchoCanceller> canceller,
             std::shared_ptr<audio_clock::AudioPacketQueue> queue, EngineEnv env);

  void process_chunk(const MicChunk& chunk);
  // The 10-second health snapshot and the canceller's metrics, when due.
  void snapshot_if_due();

  mic_level_guard::MicLevelGuard& guard() { return guard_; }
  std::uint64_t frames_processed() const { return frames_processed_; }
  std::uint64_t reference_frames() const { return reference_frames_; }
  std::uint64_t dry_reference_frames() const { return dry_reference_frames_; }
  std::uint32_t reference_rate() const { return reference_rate_; }
  std::uint64_t reference_rate_changes() const { return reference_rate_changes_; }
  std::size_t ref_fifo_size() const { return ref_fifo_.size(); }
  std::size_t mic_fifo_size() const { return mic_fifo_.size(); }
  std::size_t mic_hold_size() const { return mic_hold_.size(); }
  std::uint64_t next_frame_ms() const { return next_frame_ms_; }

 private:
  struct HeldFrame {
    std::array<float, frame_samples> samples{};
    std::uint64_t timestamp_ms = 0;
  };
  void frame_step(const HeldFrame& frame);
  void write_dumps();

  std::unique_ptr<EchoCanceller> canceller_;
  std::shared_ptr<audio_clock::AudioPacketQueue> queue_;
  EngineEnv env_;
  StreamResampler mic_resampler_;
  StreamResampler ref_resampler_;
  std::vector<float> mic_fifo_;
  std::uint64_t next_frame_ms_ = 0;
  std::deque<HeldFrame> mic_hold_;
  std::deque<float> ref_fifo_;
  std::vector<float> ref_scratch_;
  std::uint32_t reference_rate_ = engine_rate;
  std::uint64_t reference_rate_changes_ = 0;
  std::vector<float> packet_;
  std::uint64_t packet_ms_ = 0;
  std::uint64_t frames_processed_ = 0;
  std::uint64_t reference_frames_ = 0;
  std::uint64_t dry_reference_frames_ = 0;
  mic_level_guard::MicLevelGuard guard_;
  std::vector<float> ref_dump_, mic_dump_;
  bool heard_mic_ = false;
  std::uint64_t silent_mic_frames_ = 0;
  std::int64_t started_ms_ = 0;
  std::int64_t last_snapshot_ms_ = 0;
};

// A 16 kHz mono 32-bit float WAV file's bytes.
std::string float_wav(std::span<const float> samples, std::uint32_t rate);

}  // namespace speaker::aec3_mic::engine
