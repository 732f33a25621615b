#include "speaker/capture_common/streaming/denoiser_factory.h"

#include <string>
#include <string_view>

#include "core/utf8.h"

namespace speaker::capture_common {

std::unique_ptr<audio_denoise::StreamingNoiseSuppressor> build_streaming_denoiser(
    bool enabled, std::uint32_t source_rate) {
  if (!enabled) return nullptr;
  if (source_rate < min_denoiser_rate || source_rate > max_denoiser_rate) return nullptr;
  return std::make_unique<audio_denoise::StreamingNoiseSuppressor>(source_rate);
}

bool debug_audio_enabled(const core::env::Env& env) {
  const std::optional<std::string> value = env.get("BRISVALE_DEBUG_AUDIO");
  if (!value || !core::utf8::is_valid(*value)) return false;
  std::string word(core::utf8::trim_white_space(*value));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

}  // namespace speaker::capture_common
