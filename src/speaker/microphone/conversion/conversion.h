// Device microphone buffers to 16 kHz mono packets: sample conversion to float,
// the microphone's downmix, resampling, and the raw path's input callback.
//
// One MicStreamConverter belongs to one input stream and carries its resampler
// from buffer to buffer, so no sample is lost or invented at buffer edges: an
// hour of audio at any device rate yields an hour of 16 kHz samples, and the
// microphone's timestamps keep pace with system audio. Packets are filled into
// buffers recycled through the packet queue, so a warmed-up stream allocates
// nothing on the audio thread (log lines aside, written only while detailed
// logging is on and thinned to the first buffers and every 500th).
//
// Threads: a converter and a callback are used by the stream's audio thread
// only; MIC_CHUNK_COUNTER is process-wide and atomic.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "speaker/audio_clock/packet_queue.h"

namespace speaker::microphone::conversion {

inline constexpr std::uint32_t target_rate = 16000;

// Every raw-path buffer since the process started (never reset); numbers the
// buffers for the thinned diagnostic line.
std::atomic<std::uint64_t>& mic_chunk_counter();

inline float i16_to_f32(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float u16_to_f32(std::uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; }

// Per-buffer linear resampling to 16 kHz (no state): a copy at 16000 Hz; else
// floor(n / (rate / 16000)) samples, each interpolated between its two
// neighbours (the last input sample repeated at the end).
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);

// Linear resampling to 16 kHz with state carried across calls: input not yet
// consumed waits in `pending`, and the fractional read position moves on from
// call to call. Holds back one sample (the right neighbour of the next output).
class StreamResampler {
 public:
  explicit StreamResampler(std::uint32_t input_rate, std::size_t reserve = 8192);
  // Appends the 16 kHz samples `input` completes to `output`.
  void process(std::span<const float> input, std::vector<float>& output);
  // Forgets the waiting input and restarts at position 0 with a new rate.
  void reset(std::uint32_t input_rate);
  double step() const { return step_; }
  double position() const { return position_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  std::vector<float> pending_;
  double step_;
  double position_ = 0;
};

// The microphone's downmix (as speaker::downmix::downmix_mic_buffer: channels
// more than 24 dB below the loudest are left out) into `mono`, which keeps its
// capacity. Up to max_channels channels; more fall back to the downmix module.
inline constexpr std::size_t max_channels = 32;
void downmix_into(std::span<const float> interleaved, std::size_t channels,
                  std::uint64_t buffer_number, std::vector<float>& mono);

// The statistics of the diagnostic line: RMS (NaN for no samples), peak (NaN
// ignored) and the samples whose magnitude exceeds 1e-10.
struct BufferStats {
  double rms = 0;
  float peak = 0;
  std::size_t nonzero = 0;
};
BufferStats buffer_stats(std::span<const float> mono);

// One input stream's conversion to packets.
class MicStreamConverter {
 public:
  // `now_ms` reads the audio clock (empty: speaker::audio_clock::now_ms).
  MicStreamConverter(std::size_t channels, std::uint32_t rate,
                     std::shared_ptr<audio_clock::AudioPacketQueue> queue,
                     std::function<std::int64_t()> now_ms = {}, std::size_t max_frames = 8192);

  // process_mic_samples_*: stamps, numbers, downmixes, resamples and pushes one
  // buffer of interleaved samples. The push's outcome shows in the queue.
  void process_f32(std::span<const float> interleaved);
  void process_i16(std::span<const std::int16_t> interleaved);
  void process_u16(std::span<const std::uint16_t> interleaved);

  std::uint32_t rate() const { return rate_; }
  std::size_t channels() const { return channels_; }

 private:
  std::size_t channels_;
  std::uint32_t rate_;
  std::shared_ptr<audio_clock::AudioPacketQueue> queue_;
  std::function<std::int64_t()> now_ms_;
  StreamResampler resampler_;
  std::vector<float> floats_;
  std::vector<float> mono_;
};

// The raw path's data callback context: marks the first samples and the time of
// the last ones for the attempt's supervision, then converts the buffer.
class RawInputCallback {
 public:
  enum class Format : std::uint8_t { f32, i16, u16 };

  RawInputCallback(std::shared_ptr<std::atomic<std::int64_t>> last_pcm_ms,
                   std::shared_ptr<std::atomic<bool>> first_pcm_seen, std::size_t channels,
                   std::uint32_t rate, std::shared_ptr<audio_clock::AudioPacketQueue> queue,
                   std::function<std::int64_t()> now_ms = {});

  void on_f32(std::span<const float> samples);
  void on_i16(std::span<const std::int16_t> samples);
  void on_u16(std::span<const std::uint16_t> samples);

 private:
  void mark(std::size_t samples, std::string_view format);

  std::shared_ptr<std::atomic<std::int64_t>> last_pcm_ms_;
  std::shared_ptr<std::atomic<bool>> first_pcm_seen_;
  std::function<std::int64_t()> now_ms_;
  MicStreamConverter converter_;
};

// "f32", "i16", "u16".
std::string_view format_name(RawInputCallback::Format format);

}  // namespace speaker::microphone::conversion
