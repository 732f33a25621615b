// The microphone's voice-activity worker: one thread "mic-vad-processing" per
// capture attempt. It pops the attempt's 16 kHz packets, passes them through the
// optional noise-cancel runtime, cuts 512-sample (32 ms) chunks, judges each for
// speech (a level stage, the Silero detector and a hysteresis: on at 0.3, off
// after ten chunks below 0.2; a chunk of digital silence is not put to the
// detector and counts as probability 0) and sends it to the interface as a
// microphone PCM frame. It also keeps the capture's recovery record up to date: packet counts,
// first audio, the confirmation of a recovery after 8000 samples since the
// attempt opened, and a health line at most every 10 s.
//
// Chunk times: the first chunk cut after the pending samples ran empty carries
// the capture time of the packet that refilled them; each further chunk is 32 ms
// later.
//
// The worker ends when the queue is closed and drained, or when a frame cannot
// be delivered; either way it closes the queue, so the path's next push is
// refused and the attempt notices. Dropping the VadWorker closes the queue and
// joins the thread; a failure (exception) inside the thread is swallowed.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.h"
#include "speaker/audio_clock/packet_queue.h"
#include "speaker/capture_common/app.h"
#include "speaker/capture_common/streaming/speech_tagger.h"
#include "speaker/microphone/recovery/recovery.h"
#include "speaker/microphone/startup.h"

namespace speaker::vora {
class VoraSession;
}

namespace speaker::microphone::vad {

inline constexpr std::size_t chunk_samples = 512;
inline constexpr std::uint64_t chunk_ms = 32;
inline constexpr float speech_on = 0.3f;
inline constexpr float speech_baseline = 0.2f;
inline constexpr std::uint32_t chunks_to_end_speech = 10;
inline constexpr float vpio_gate_peak = 0.01f;
inline constexpr float envelope_decay = 0.985f;
inline constexpr float envelope_floor = 0.0001f;
inline constexpr float level_target = 0.5f;
inline constexpr float min_gain = 1.0f;
inline constexpr float max_gain = 60.0f;
inline constexpr std::int64_t health_interval_ms = 10000;
inline constexpr std::uint64_t log_every_chunks = 60;

// Capture-path codes the worker reads.
inline constexpr std::uint8_t path_raw = 0;
inline constexpr std::uint8_t path_vpio = 1;
inline constexpr std::uint8_t path_aec3 = 4;

// One frame as the worker hands it over.
struct MicFrameOut {
  std::vector<std::uint8_t> payload;  // 16-bit little-endian PCM
  std::uint64_t timestamp_ms = 0;
  bool speech = false;
  bool vpio = false;
  std::string_view capture_path;
  bool echo_cancelled = false;
  bool degraded = false;
};

// Delivers a frame; false ends the worker.
using FrameSender = std::function<bool(MicFrameOut frame)>;

struct VadInputs {
  capture_common::App app;
  std::shared_ptr<audio_clock::AudioPacketQueue> queue;
  types::MicCaptureStartup startup;
  std::shared_ptr<recovery::MicRecovery> recovery;
  std::shared_ptr<std::atomic<bool>> echo_cancelled;
  std::shared_ptr<std::atomic<std::uint8_t>> capture_path;
  std::unique_ptr<capture_common::SpeechDetector> detector;
  // Empty: speaker::audio_ipc::send_mic through `app`.
  FrameSender send;
  // Nothing: the noise-cancel runtime is looked up for 16 kHz "mic" (and may be
  // off); tests pass a null factory result to run without it.
  std::function<std::unique_ptr<vora::VoraSession>()> noise_cancel;
  // The audio clock in milliseconds (empty: speaker::audio_clock::now_ms).
  std::function<std::int64_t()> now_ms;
};

// The thread's body, on the calling thread: runs until the queue is closed and
// drained or delivery fails, then closes the queue.
void run_vad_worker(VadInputs inputs);

// The attempt's handle on its worker thread.
class VadWorker {
 public:
  VadWorker(std::shared_ptr<audio_clock::AudioPacketQueue> queue, std::thread thread)
      : queue_(std::move(queue)) {
    threads_.push_back(std::move(thread));
  }
  VadWorker(VadWorker&&) = default;
  VadWorker& operator=(VadWorker&&) = delete;
  ~VadWorker();

 private:
  std::shared_ptr<audio_clock::AudioPacketQueue> queue_;
  std::vector<std::thread> threads_;
};

// Starts "mic-vad-processing"; fails with the system's text when the thread
// cannot be created.
Result<VadWorker> start_vad_worker(VadInputs inputs);

// The level stage of one chunk: the detector's input and whether the gate is
// open (see the .cpp). `envelope` carries from chunk to chunk.
struct LevelStage {
  bool gate = true;
};
LevelStage level_stage(std::span<const float> chunk, std::uint8_t capture_path, float& envelope,
                       std::vector<float>& detector_input);

// The speaking state machine.
class SpeechHysteresis {
 public:
  // The chunk's speech flag from its probability and gate.
  bool next(float prob, bool gate);
  bool speaking() const { return speaking_; }

 private:
  bool speaking_ = false;
  std::uint32_t below_count_ = 0;
};

// Clamp to [-1, 1], scale by 32767 and cut toward zero.
std::int16_t to_pcm16(float sample);

}  // namespace speaker::microphone::vad
