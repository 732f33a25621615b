/*
 * Looks an extension up by a linear, case-sensitive scan of the fixed list, and hands the folder
 * walk to plain_walk.
 */
#include "mode_files/directory_scope.h"

#include <algorithm>

#include "mode_files/plain_walk.h"

namespace mode_files::directory_scope {

bool is_supported_ext(std::string_view ext) {
  return std::find(supported_extensions.begin(), supported_extensions.end(), ext) !=
         supported_extensions.end();
}

std::unique_ptr<Walk> walker(const std::filesystem::path& root) { return plain_walk::create(root); }

}  // namespace mode_files::directory_scope
