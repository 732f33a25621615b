/*
 * Splits paths through core::opened_path and compares whole parts, so "/ab" is not under "/a". The
 * results that are string views borrow the text passed in, which must outlive them.
 */
#include "mode_files/directory_scope/detail/path_components.h"

#include "core/opened_path.h"

namespace mode_files::directory_scope::detail {

std::vector<std::string_view> components(std::string_view path) {
  return core::opened_path::parts(path);
}

bool is_under(std::string_view root, std::string_view path) {
  // inside() takes the path first and the root second, the reverse of this function.
  return core::opened_path::inside(path, root);
}

std::optional<std::vector<std::string_view>> relative_components(std::string_view root,
                                                                 std::string_view path) {
  const auto root_parts = components(root);
  auto path_parts = components(path);
  if (path_parts.size() < root_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i] != path_parts[i]) return std::nullopt;
  }
  // With root "/a", the path "/a/b/c" leaves "b" and "c"; a path equal to the root leaves an empty
  // list, not nothing.
  path_parts.erase(path_parts.begin(),
                   path_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
  return path_parts;
}

std::optional<std::string> parent_of(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || (parts.size() == 1 && parts.front() == "/")) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // The root part already is a separator, so "/a/b" gives "/a", not "//a".
    if (!out.empty() && out != "/") out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string_view> file_name_of(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

}  // namespace mode_files::directory_scope::detail
