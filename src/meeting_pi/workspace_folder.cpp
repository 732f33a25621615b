#include "meeting_pi/workspace_folder.h"

#include <system_error>

namespace meeting_pi {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::filesystem::path> context_workspace_dir(
    const mode_files::context_workspace::Host& host, std::string_view mode_id, bool live) {
  namespace cw = mode_files::context_workspace;
  const std::string_view mode = trimmed(mode_id);
  if (mode.empty() || mode == "general") {
    Result<std::filesystem::path> made =
        cw::workspace_directory(host, live ? "general" : "general-chat");
    if (!made) return std::nullopt;
    return *made;
  }
  Result<std::filesystem::path> found = cw::workspace_path(host, mode);
  std::error_code ec;
  if (!found || !std::filesystem::is_directory(*found, ec)) return std::nullopt;
  return *found;
}

}  // namespace meeting_pi
