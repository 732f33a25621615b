#include "speaker/continuous_capture/continuous/debug_dump.h"

#include <string>

#include "core/atomic_file.h"
#include "core/env.h"
#include "speaker/audio_diag/export.h"
#include "speaker/audio_dsp/wav.h"

namespace speaker::continuous_capture::continuous {

std::optional<std::filesystem::path> desktop_folder() {
  return audio_diag::user_folder(core::env::system_env(), "DESKTOP", "Desktop");
}

std::optional<std::filesystem::path> write_debug_wav(const std::filesystem::path& folder,
                                                     std::string_view name, std::uint32_t rate,
                                                     std::span<const float> samples) {
  const auto wav = audio_dsp::samples_to_wav(rate, samples);
  if (!wav) return std::nullopt;
  const std::filesystem::path path = folder / std::string(name);
  const std::string_view bytes(reinterpret_cast<const char*>(wav->data()), wav->size());
  // Private: a recording of the user's microphone.
  if (!core::atomic_file::write(path, bytes, core::private_file_mode)) return std::nullopt;
  return path;
}

}  // namespace speaker::continuous_capture::continuous
