/*
 * Climbs from a path's parent to the root, loading a directory's ignore file on first need, and
 * stops at the first decision.
 */
#include "mode_files/directory_scope/scan.h"

#include "mode_files/directory_scope/detail/path_components.h"

namespace mode_files::directory_scope {

Decision scan(RuleCache& cache, const std::filesystem::path& root,
              const std::filesystem::path& path, bool is_dir, std::string_view file_name) {
  auto directory = detail::parent_of(path.native());
  while (directory && detail::is_under(root.native(), *directory)) {
    auto found = cache.find(*directory);
    if (found == cache.end()) {
      // A null result is stored as well, so a directory without the file is not tried again.
      found = cache.emplace(*directory, load_ignore_file(*directory, file_name)).first;
    }
    if (found->second && !found->second->rules().empty()) {
      const Decision decision = found->second->matched(path.native(), is_dir);
      // A whitelisting ends the climb too, overruling directories further up.
      if (decision != Decision::none) return decision;
    }
    directory = detail::parent_of(*directory);
  }
  return Decision::none;
}

}  // namespace mode_files::directory_scope
