#include "speaker/audio_dsp/wav.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/encoding.h"

namespace speaker::audio_dsp {
namespace {

void put_text(std::vector<std::uint8_t>& out, const char (&text)[5]) {
  out.insert(out.end(), text, text + 4);
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

}  // namespace

std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::trunc(std::clamp(scaled, -32768.0f, 32767.0f)));
}

Result<std::vector<std::uint8_t>> samples_to_wav(std::uint32_t rate,
                                                 std::span<const float> samples) {
  if (rate < min_wav_rate || rate > max_wav_rate) {
    return error(fmt::format("Invalid sample rate: {}. Expected 8000-96000 Hz", rate));
  }
  if (samples.empty()) return error("Empty audio buffer");
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(wav_header_bytes + data_bytes);
  put_text(out, "RIFF");
  put_u32(out, 36 + data_bytes);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, rate);
  put_u32(out, rate * 2);
  put_u16(out, 2);   // block align
  put_u16(out, 16);  // bits per sample
  put_text(out, "data");
  put_u32(out, data_bytes);
  for (const float s : samples) put_u16(out, static_cast<std::uint16_t>(to_pcm16(s)));
  return out;
}

Result<std::string> samples_to_wav_b64(std::uint32_t rate, std::span<const float> samples) {
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> wav, samples_to_wav(rate, samples));
  return core::encoding::base64_encode(wav);
}

}  // namespace speaker::audio_dsp
