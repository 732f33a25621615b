// The plain folder walk behind directory_scope::walker(): depth first, root
// first, no link followed, dot entries and "node_modules" pruned. It reads no
// ignore files; the connected-folder walker with ignore rules replaces it.
#pragma once
#include <filesystem>
#include <memory>

#include "mode_files/directory_scope.h"

namespace mode_files::plain_walk {

std::unique_ptr<directory_scope::Walk> create(const std::filesystem::path& root);

}  // namespace mode_files::plain_walk
