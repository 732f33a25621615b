/*
 * Tests a path's components one by one against the fixed name rule, so a match in a parent
 * directory settles everything below it.
 */
#include "mode_files/directory_scope/hard_ignore.h"

#include "core/utf8.h"
#include "mode_files/directory_scope/detail/path_components.h"

namespace mode_files::directory_scope {

bool is_hard_ignored_name(std::string_view name) {
  if (name.empty() || !core::utf8::is_valid(name)) return false;
  return name.front() == '.' || name == "node_modules";
}

bool is_hard_ignored(const std::filesystem::path& root, const std::filesystem::path& path) {
  auto parts = detail::relative_components(root.native(), path.native());
  // Parts of the root are left out above: with root /a/.b, the path /a/.b/c.txt passes.
  if (!parts) parts = detail::components(path.native());
  for (const auto part : *parts) {
    if (is_hard_ignored_name(part)) return true;
  }
  return false;
}

}  // namespace mode_files::directory_scope
