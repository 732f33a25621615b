/*
 * Turns text/uri-list data into local file paths. uri_list_paths cuts the text into lines and
 * gives each candidate to file_uri_path, which strips the scheme and host and has decode_path
 * unescape the rest. A refusal travels up as nullopt and drops just that line, so the others still
 * count.
 */
#include "platform/desktop/detail/uri_list.h"

#include <string>

#include "core/text_case.h"
#include "core/url.h"

namespace platform::desktop::detail {
namespace {

std::string_view trim(std::string_view text) {
  // The caller cuts at LF only, so the CR of a CRLF line end is removed here.
  constexpr std::string_view blank = " \t\r";
  const std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Decodes a path segment by segment, so that an escaped "/" (or NUL), which no
// Linux file name can hold, is refused rather than read as a separator.
std::optional<std::string> decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const std::optional<std::string> name =
        core::url::decode_component(segment, core::url::BadEscape::refuse);
    // The length 2 keeps the NUL in the set; without it the view would stop after "/". The segment
    // "a%2Fb" decodes to "a/b" and is refused here.
    if (!name || name->find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
      return std::nullopt;
    }
    out += *name;
    if (slash == std::string_view::npos) break;
    out += '/';
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> file_uri_path(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() ||
      !core::text::equal_ignoring_ascii_case(uri.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // Another machine's file is not a local path.
    if (!host.empty() && !core::text::equal_ignoring_ascii_case(host, "localhost"))
      return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Tested before decoding, so a name holding an escaped "%3F" or "%23" still passes.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::optional<std::string> path = decode_path(rest);
  if (!path) return std::nullopt;
  return std::filesystem::path(std::move(*path));
}

std::vector<std::filesystem::path> uri_list_paths(std::string_view uri_list) {
  while (!uri_list.empty() && uri_list.back() == '\0') uri_list.remove_suffix(1);
  std::vector<std::filesystem::path> paths;
  while (!uri_list.empty()) {
    const std::size_t end = uri_list.find('\n');
    const std::string_view line = trim(uri_list.substr(0, end));
    // The last line may have no LF; npos + 1 would wrap to 0 and the loop would never advance.
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (std::optional<std::filesystem::path> path = file_uri_path(line)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace platform::desktop::detail
