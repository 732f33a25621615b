#include "platform/desktop/assets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/file_stream.h"

namespace platform::desktop {

std::string mime_type_for(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Entry, 24> table{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"webm", "video/webm"},
      {"mp4", "video/mp4"},
      {"pdf", "application/pdf"},
  }};
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Entry& entry : table) {
    if (entry.extension == extension) return std::string(entry.type);
  }
  return "application/octet-stream";
}

AssetSource folder_source(std::filesystem::path root) {
  return [root = std::move(root)](std::string_view path) -> std::optional<Asset> {
    std::string relative(path.empty() ? std::string_view("index.html") : path);
    const std::filesystem::path candidate(relative);
    if (candidate.is_absolute()) return std::nullopt;
    for (const auto& part : candidate) {
      if (part == "..") return std::nullopt;
    }
    const std::filesystem::path full = root / candidate;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) return std::nullopt;
    core::InFile in(full, std::ios::binary);
    if (!in) return std::nullopt;
    Asset asset;
    asset.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    asset.mime_type = mime_type_for(relative);
    return asset;
  };
}

}  // namespace platform::desktop
