// The content of the app scheme (brisvale-app://localhost/<path>): a source maps a
// path to the bytes, MIME type and extra response headers served for it. The
// embedded interface bundle is one source; folder_source() serves a folder (for
// development and tests).
//
// A source is called on the main thread for every request of an app page, so it
// must answer quickly (memory or small local files). It never throws; "no such
// asset" is std::nullopt, which the page sees as a 404.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::desktop {

struct Asset {
  std::vector<std::uint8_t> body;
  std::string mime_type;
  // Extra response headers, e.g. {"Content-Security-Policy", "..."}.
  std::vector<std::pair<std::string, std::string>> headers;
};

// `path` is the percent-decoded URL path without its leading '/' and without the
// query ("index.html", "assets/app.js"; "" for the root).
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// Serves the regular files below `root`; "" is "index.html". Paths that climb out
// of the folder ("..") or name anything but a regular file are not found. The
// MIME type comes from mime_type_for().
AssetSource folder_source(std::filesystem::path root);

// The MIME type for a file name's extension (lower-cased): text types carry
// "; charset=utf-8"; unknown extensions are "application/octet-stream".
std::string mime_type_for(std::string_view path);

}  // namespace platform::desktop
