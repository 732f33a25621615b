// Answers app-scheme requests from the embedded bundle.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/assets.h"

namespace app_context::detail {

// The bundle paths tried for a request, in order: the path itself ("" is
// "/index.html"), + ".html", + "/index.html", then "/index.html". `request` may
// come with or without its leading "/".
std::vector<std::string> candidates(std::string_view request);

// One Brotli stream decoded into exactly `raw_size` bytes; nothing when the
// stream is broken or decodes to any other size.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored,
                                                    std::size_t raw_size);

// The decompressed file at an exact bundle path, or nothing (read_asset).
using AssetReader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)>;
// The policy header text of one HTML document, by bundle path.
using DocumentPolicy = std::function<std::string(std::string_view document_path)>;

// The first candidate that `read` answers, with its content type and, for
// ".html" documents, its "Content-Security-Policy" header. Each miss is written
// to the detailed log with the next candidate.
std::optional<platform::desktop::Asset> serve(std::string_view request, const AssetReader& read,
                                              const DocumentPolicy& policy);

}  // namespace app_context::detail
