/*
 * Turns raw device buffers into mono packets at the target rate and queues them with their capture
 * time. RawInputCallback stamps the arrival of PCM and hands the buffer to MicStreamConverter,
 * which brings integer formats to float, downmixes, resamples when the rates differ and pushes the
 * packet. Scratch buffers and the resampler's leftover sample live on between calls, so one
 * stream's buffers must be processed in order, one at a time. resample_to_16k is the stateless
 * counterpart for a complete clip.
 */
#include "speaker/microphone/conversion/conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/logging.h"
#include "speaker/audio_clock/audio_clock.h"
#include "speaker/downmix/downmix.h"

namespace speaker::microphone::conversion {
namespace {

bool diagnostic_buffer(std::uint64_t n) { return n < 10 || n % 500 == 0; }

}  // namespace

// One counter for the process: buffer numbers, and with them the logging rhythm, run on across
// converters instead of restarting with each one.
std::atomic<std::uint64_t>& mic_chunk_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

// Linear interpolation that starts at position 0 on each call, so cutting a stream into pieces
// would leave seams; StreamResampler carries its position instead.
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate) {
  if (rate == target_rate) return {samples.begin(), samples.end()};
  if (samples.empty() || rate == 0) return {};
  const float ratio = static_cast<float>(rate) / static_cast<float>(target_rate);
  // The length is rounded down: 10 samples at ratio 3 give 3 outputs, read at positions 0, 3 and
  // 6.
  const auto length = static_cast<std::size_t>(static_cast<float>(samples.size()) / ratio);
  std::vector<float> out(length);
  const std::size_t last = samples.size() - 1;
  for (std::size_t i = 0; i < length; ++i) {
    const float pos = static_cast<float>(i) * ratio;
    const auto idx = std::min(static_cast<std::size_t>(pos), last);
    // When upsampling, the final positions lie past the last sample. With 4 samples at ratio 0.5,
    // position 3.5 has no right neighbour, so the last sample is repeated.
    const std::size_t next = std::min(idx + 1, last);
    const float frac = pos - static_cast<float>(idx);
    out[i] = samples[idx] * (1.0f - frac) + samples[next] * frac;
  }
  return out;
}

StreamResampler::StreamResampler(std::uint32_t input_rate, std::size_t reserve)
    : step_(static_cast<double>(input_rate) / target_rate) {
  pending_.reserve(reserve);
}

// Dropping the leftover sample and the position keeps the old stream from being interpolated into
// the new one.
void StreamResampler::reset(std::uint32_t input_rate) {
  pending_.clear();
  position_ = 0;
  step_ = static_cast<double>(input_rate) / target_rate;
}

void StreamResampler::process(std::span<const float> input, std::vector<float>& output) {
  pending_.insert(pending_.end(), input.begin(), input.end());
  // A zero input rate gives a zero step, with which the loop below would never advance, so the
  // input is discarded.
  if (step_ <= 0) {
    pending_.clear();
    return;
  }
  // An output needs a sample on both sides, so the loop stops when the right neighbour has not
  // arrived yet.
  while (static_cast<std::size_t>(position_) + 1 < pending_.size()) {
    const auto i = static_cast<std::size_t>(position_);
    const double f = position_ - static_cast<double>(i);
    output.push_back(static_cast<float>((1.0 - f) * pending_[i] + f * pending_[i + 1]));
    position_ += step_;
  }
  if (pending_.empty()) return;
  // The loop's exit leaves position_ at or past the last sample, so exactly one sample stays as
  // the left neighbour for the next buffer. At step 3, 480 samples give 160 outputs and end at
  // position 480; 479 are erased and position_ becomes 1, the first sample of the next buffer.
  const std::size_t consumed = std::min(pending_.size() - 1, static_cast<std::size_t>(position_));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
  position_ -= static_cast<double>(consumed);
}

// Follows the same rule as the relative downmix in downmix.cpp, but with peaks and channel choice
// in fixed arrays and the result in the caller's reused vector. A change to the threshold rule has
// to be made in both places.
void downmix_into(std::span<const float> interleaved, std::size_t channels,
                  std::uint64_t buffer_number, std::vector<float>& mono) {
  mono.clear();
  if (interleaved.empty()) return;
  if (channels <= 1) {
    mono.insert(mono.end(), interleaved.begin(), interleaved.end());
    return;
  }
  // More channels than the fixed arrays can hold go through the allocating version, which does its
  // own peak logging.
  if (channels > max_channels) {
    std::vector<float> mixed = downmix::downmix_mic_buffer(interleaved, channels, buffer_number);
    mono.insert(mono.end(), mixed.begin(), mixed.end());
    return;
  }
  const std::size_t frames = interleaved.size() / channels;
  std::array<float, max_channels> peaks{};
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      peaks[c] = std::max(peaks[c], std::abs(interleaved[f * channels + c]));
    }
  }
  const float loudest = *std::max_element(peaks.begin(), peaks.begin() + channels);
  const float scaled = loudest * downmix::relative_threshold;
  const float threshold = scaled > downmix::activity_floor ? scaled : downmix::activity_floor;
  std::array<std::size_t, max_channels> mixed{};
  std::size_t active = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    if (peaks[c] > threshold) mixed[active++] = c;
  }
  // count is the divisor and may fall back to all channels, while active stays 0 so that the log
  // shows that none passed.
  std::size_t count = active;
  if (count == 0) {
    for (std::size_t c = 0; c < channels; ++c) mixed[c] = c;
    count = channels;
  }
  const auto divisor = static_cast<float>(count);
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t k = 0; k < count; ++k) sum += interleaved[f * channels + mixed[k]];
    mono.push_back(sum / divisor);
  }
  // Repeats the buffer choice of mic_peaks_line up front, so that buffers that will not log do not
  // allocate a peaks vector.
  if (logging::enabled() && (buffer_number < 5 || buffer_number % 500 == 0)) {
    downmix::DownmixResult result;
    result.channel_peaks.assign(peaks.begin(), peaks.begin() + channels);
    result.active_channels = active;
    if (auto line = downmix::mic_peaks_line(buffer_number, result, channels)) {
      logging::write("{}", *line);
    }
  }
}

BufferStats buffer_stats(std::span<const float> mono) {
  BufferStats stats;
  if (mono.empty()) {
    // An empty buffer has no mean, so the RMS is not-a-number rather than a 0 that would read as
    // silence.
    stats.rms = std::numeric_limits<double>::quiet_NaN();
    return stats;
  }
  double sum = 0;
  for (const float s : mono) {
    sum += static_cast<double>(s) * s;
    // A not-a-number sample is kept out of peak and nonzero but still turns the RMS into
    // not-a-number, which makes it visible in the log.
    if (!std::isnan(s)) stats.peak = std::max(stats.peak, std::abs(s));
    if (std::abs(s) > 1e-10f) ++stats.nonzero;
  }
  stats.rms = std::sqrt(sum / static_cast<double>(mono.size()));
  return stats;
}

// Zero channels count as one, and an empty now_ms selects the audio clock. The scratch vectors are
// sized for max_frames up front; a larger buffer still works but has to grow them.
MicStreamConverter::MicStreamConverter(std::size_t channels, std::uint32_t rate,
                                       std::shared_ptr<audio_clock::AudioPacketQueue> queue,
                                       std::function<std::int64_t()> now_ms, std::size_t max_frames)
    : channels_(std::max<std::size_t>(channels, 1)),
      rate_(rate),
      queue_(std::move(queue)),
      now_ms_(now_ms ? std::move(now_ms)
                     : std::function<std::int64_t()>([] { return audio_clock::now_ms(); })),
      resampler_(rate, max_frames + 16) {
  floats_.reserve(max_frames * channels_);
  mono_.reserve(max_frames);
}

void MicStreamConverter::process_f32(std::span<const float> interleaved) {
  // The time is read before any work, so that downmixing and logging do not delay the packet's
  // timestamp.
  const std::int64_t captured_at_ms = now_ms_();
  const std::uint64_t n = mic_chunk_counter().fetch_add(1);
  downmix_into(interleaved, channels_, n, mono_);
  if (diagnostic_buffer(n) && logging::enabled()) {
    const BufferStats stats = buffer_stats(mono_);
    logging::write(
        "[Mic Capture] chunk #{}: {} mono samples, RMS: {:.6f}, peak: {:.6f}, nonzero: {}/{}", n,
        mono_.size(), stats.rms, stats.peak, stats.nonzero, mono_.size());
  }
  // Samples are appended below, so the buffer taken from the queue has to be empty.
  audio_clock::AudioPacket packet{queue_->take_buffer(), captured_at_ms};
  if (rate_ == target_rate) {
    packet.samples.insert(packet.samples.end(), mono_.begin(), mono_.end());
  } else {
    resampler_.process(mono_, packet.samples);
  }
  // A packet without samples carries no audio: it would count as first audio.
  if (packet.samples.empty()) {
    // This happens when a resampled stream starts with a single sample: it waits in the resampler
    // for its neighbour, and the unused buffer goes back to the queue.
    queue_->recycle(std::move(packet.samples));
    return;
  }
  (void)queue_->try_push(std::move(packet));
}

void MicStreamConverter::process_i16(std::span<const std::int16_t> interleaved) {
  // Clearing keeps the capacity, so buffers within the reserved size convert without allocating.
  floats_.clear();
  for (const std::int16_t x : interleaved) floats_.push_back(i16_to_f32(x));
  process_f32(floats_);
}

void MicStreamConverter::process_u16(std::span<const std::uint16_t> interleaved) {
  floats_.clear();
  for (const std::uint16_t x : interleaved) floats_.push_back(u16_to_f32(x));
  process_f32(floats_);
}

// The converter receives the already resolved now_ms_, so arrival stamps and packet times share
// one clock. Members initialise in declaration order, so now_ms_ must be declared before
// converter_.
RawInputCallback::RawInputCallback(std::shared_ptr<std::atomic<std::int64_t>> last_pcm_ms,
                                   std::shared_ptr<std::atomic<bool>> first_pcm_seen,
                                   std::size_t channels, std::uint32_t rate,
                                   std::shared_ptr<audio_clock::AudioPacketQueue> queue,
                                   std::function<std::int64_t()> now_ms)
    : last_pcm_ms_(std::move(last_pcm_ms)),
      first_pcm_seen_(std::move(first_pcm_seen)),
      now_ms_(now_ms ? std::move(now_ms)
                     : std::function<std::int64_t()>([] { return audio_clock::now_ms(); })),
      converter_(channels, rate, std::move(queue), now_ms_) {}

// Runs before conversion, so the arrival time moves on even if the buffer yields no packet. Empty
// callbacks do not count as PCM.
void RawInputCallback::mark(std::size_t samples, std::string_view format) {
  if (samples == 0) return;
  last_pcm_ms_->store(now_ms_());
  bool expected = false;
  // The exchange stands first so that the flag is set even with logging off; of several callers
  // sharing it, one alone sees the change and logs.
  if (first_pcm_seen_->compare_exchange_strong(expected, true) && logging::enabled()) {
    logging::write("[microphone] raw_first_pcm format={} samples={}", format, samples);
  }
}

void RawInputCallback::on_f32(std::span<const float> samples) {
  mark(samples.size(), "f32");
  converter_.process_f32(samples);
}

void RawInputCallback::on_i16(std::span<const std::int16_t> samples) {
  mark(samples.size(), "i16");
  converter_.process_i16(samples);
}

void RawInputCallback::on_u16(std::span<const std::uint16_t> samples) {
  mark(samples.size(), "u16");
  converter_.process_u16(samples);
}

// The names match the ones the callbacks pass to mark; a value outside the enum reads as f32.
std::string_view format_name(RawInputCallback::Format format) {
  switch (format) {
    case RawInputCallback::Format::f32:
      return "f32";
    case RawInputCallback::Format::i16:
      return "i16";
    case RawInputCallback::Format::u16:
      return "u16";
  }
  return "f32";
}

}  // namespace speaker::microphone::conversion
