// Screenshots sent with a context request, stored in the meeting folder as
// "shot-001.png", "shot-002.png" ... (at least three digits).
//
// Threads: any; blocking file I/O and image decoding on the caller's thread
// (a blocking-pool worker).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivar::context {

// Decodes `base64` (standard alphabet, padded) into an image (PNG, JPEG, WebP,
// and the other formats stb reads), drops any alpha channel and stores it as
// an 8-bit RGB PNG under the next free number: one more than the largest
// "shot-<n>" (up to the first '.') in the folder, or 1. The file is created
// exclusively (0600), so two concurrent calls never share a number. Returns the
// new file's name (not its path). Errors: "screenshot data: {cause}",
// "screenshot decode: {cause}", "screenshot save: {cause}".
Result<std::string> save_screenshot(const std::filesystem::path& meeting_folder,
                                    std::string_view base64);

}  // namespace lumivar::context
