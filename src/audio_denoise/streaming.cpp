/*
 * Turns blocks of any length into fixed-size ones through two queues: input_48k_ collects samples
 * until a whole frame can be cut off, and output_16k_ collects the shortened frames until a whole
 * chunk can be handed out. process_source_chunk() fills the first, works off the full frames in
 * order and lets drain_complete_stt_chunks() take chunks from the second. What is left in either
 * queue waits for the next call or for flush(), which empties both.
 */
#include "audio_denoise/streaming.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "speaker/audio_dsp/kaiser_sinc.h"

namespace audio_denoise {
namespace {

constexpr std::size_t frame_output_samples = frame_samples * output_rate / frame_rate;  // 160

// Length of `count` samples at `from` Hz when measured at `to` Hz, to the nearest sample but at
// least 1: 441 at 44100 Hz become 480 at 48000 Hz, while a single 48 kHz sample, a third of one at
// 16 kHz, still becomes 1. `from` must not be 0.
std::size_t rounded_length(std::size_t count, std::uint32_t to, std::uint32_t from) {
  const double exact = static_cast<double>(count) * to / from;
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::round(exact)));
}

}  // namespace

std::vector<float> resample_fixed_output(std::span<const float> samples, std::uint32_t from,
                                         std::uint32_t to, std::size_t length) {
  std::vector<float> out(length, 0.0f);
  if (from == to) {
    std::copy_n(samples.begin(), std::min(samples.size(), length), out.begin());
    return out;
  }
  if (from == 0 || to == 0) return out;
  speaker::audio_dsp::kaiser_sinc::resample(samples, from, to, out);
  return out;
}

StreamingNoiseSuppressor::StreamingNoiseSuppressor(std::uint32_t source_rate,
                                                   std::unique_ptr<FrameSuppressor> suppressor)
    : source_rate_(source_rate),
      suppressor_(suppressor ? std::move(suppressor) : speex_suppressor()) {}

std::vector<std::vector<float>> StreamingNoiseSuppressor::process_source_chunk(
    std::span<const float> samples) {
  if (samples.empty()) return {};
  if (source_rate_ == frame_rate) {
    input_48k_.insert(input_48k_.end(), samples.begin(), samples.end());
  } else {
    const std::vector<float> at_48k =
        resample_fixed_output(samples, source_rate_, frame_rate,
                              rounded_length(samples.size(), frame_rate, source_rate_));
    input_48k_.insert(input_48k_.end(), at_48k.begin(), at_48k.end());
  }

  std::array<float, frame_samples> frame{};
  std::array<float, frame_samples> suppressed{};
  // With 1000 samples queued, two frames are cut and 40 stay for the next call.
  while (input_48k_.size() >= frame_samples) {
    for (std::size_t i = 0; i < frame_samples; ++i) {
      frame[i] = std::clamp(input_48k_[i], -1.0f, 1.0f) * 32767.0f;
    }
    input_48k_.erase(input_48k_.begin(),
                     input_48k_.begin() + static_cast<std::ptrdiff_t>(frame_samples));
    suppressor_->process(frame, suppressed);
    std::array<float, frame_samples> clean{};
    for (std::size_t i = 0; i < frame_samples; ++i) {
      // Both branches return from the 16-bit scale to -1 ... 1. `frame` was clamped on the way in,
      // so only the suppressor's output is clamped here.
      clean[i] = primed_ ? std::clamp(suppressed[i] / 32767.0f, -1.0f, 1.0f) : frame[i] / 32767.0f;
    }
    primed_ = true;
    const std::vector<float> at_16k =
        resample_fixed_output(clean, frame_rate, output_rate, frame_output_samples);
    output_16k_.insert(output_16k_.end(), at_16k.begin(), at_16k.end());
  }
  return drain_complete_stt_chunks();
}

std::vector<std::vector<float>> StreamingNoiseSuppressor::drain_complete_stt_chunks() {
  std::vector<std::vector<float>> chunks;
  // Frames of 160 do not divide 512 evenly: four of them make 640 samples, so one chunk leaves and
  // 128 remain.
  while (output_16k_.size() >= chunk_samples) {
    chunks.emplace_back(output_16k_.begin(),
                        output_16k_.begin() + static_cast<std::ptrdiff_t>(chunk_samples));
    output_16k_.erase(output_16k_.begin(),
                      output_16k_.begin() + static_cast<std::ptrdiff_t>(chunk_samples));
  }
  return chunks;
}

std::vector<std::vector<float>> StreamingNoiseSuppressor::flush() {
  // Fewer than 480 samples can be left, as process_source_chunk() takes the full frames; 240 of
  // them become 80.
  if (!input_48k_.empty()) {
    const std::vector<float> rest(input_48k_.begin(), input_48k_.end());
    input_48k_.clear();
    const std::vector<float> at_16k = resample_fixed_output(
        rest, frame_rate, output_rate, rounded_length(rest.size(), output_rate, frame_rate));
    output_16k_.insert(output_16k_.end(), at_16k.begin(), at_16k.end());
  }
  std::vector<std::vector<float>> chunks = drain_complete_stt_chunks();
  if (!output_16k_.empty()) {
    std::vector<float> last(output_16k_.begin(), output_16k_.end());
    last.resize(chunk_samples, 0.0f);
    output_16k_.clear();
    chunks.push_back(std::move(last));
  }
  return chunks;
}

}  // namespace audio_denoise
