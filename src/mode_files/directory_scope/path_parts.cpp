/*
 * Compares paths by their text, split into components, so symbolic links are not resolved and the
 * paths need not exist.
 */
#include "mode_files/directory_scope/path_parts.h"

#include "mode_files/directory_scope/detail/path_components.h"

namespace mode_files::directory_scope {

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base) {
  // The base goes first in this call, the reverse of the function's own parameter order.
  return detail::is_under(base.native(), path.native());
}

std::optional<std::string> relative_text(const std::filesystem::path& base,
                                         const std::filesystem::path& path) {
  const auto parts = detail::relative_components(base.native(), path.native());
  if (!parts) return std::nullopt;
  std::string out;
  for (const auto part : *parts) {
    // No separator precedes the first part, so the result never starts with "/".
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return detail::components(a.native()) == detail::components(b.native());
}

}  // namespace mode_files::directory_scope
