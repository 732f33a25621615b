// The debug switch's audio dumps (BRISVALE_DEBUG_AUDIO): 16-bit mono WAV files
// in the user's Desktop folder, replacing files of the same name, readable by
// the user alone (0600). Failures are
// silent: the dump is a developer's aid and capture goes on without it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace speaker::continuous_capture::continuous {

// The Desktop folder (user-dirs.dirs, else ~/Desktop); nothing without one.
std::optional<std::filesystem::path> desktop_folder();

// Writes `samples` at `rate` as `name` in `folder`; the path, or nothing when
// the file could not be written.
std::optional<std::filesystem::path> write_debug_wav(const std::filesystem::path& folder,
                                                     std::string_view name, std::uint32_t rate,
                                                     std::span<const float> samples);

}  // namespace speaker::continuous_capture::continuous
