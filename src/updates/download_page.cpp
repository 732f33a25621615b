/*
 * Hands a download address to the desktop's opener once it is trimmed and its scheme accepted, and
 * turns each failure into an error text.
 */
#include "updates/download_page.h"

#include <string_view>

#include "core/utf8.h"
#include "platform/desktop/opener.h"

namespace updates::download_page {

Status open_update_location(std::optional<std::string> download_url) {
  // `url` is a view into `download_url`, so that parameter must stay unchanged until the opener
  // returns.
  const std::string_view url =
      download_url.has_value() ? core::utf8::trim_white_space(*download_url) : std::string_view();
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return error("no download URL available for this platform");
  }
  if (Status opened = platform::desktop::opener::open_url(url); !opened.has_value()) {
    return error("Failed to open download URL: " + std::move(opened).error());
  }
  return {};
}

}  // namespace updates::download_page
