// The ignore rules that apply to one path, for callers that see paths one at a
// time (the folder watcher) instead of walking: the ignore files of one name in
// the directories from the path's parent up to the folder root, the nearest
// directory with a matching rule deciding. Compiled files are kept in a cache the
// caller owns (one per ignore-file name); scan only adds entries and never
// refreshes one, so an edited file keeps its old rules until the caller drops the
// cache. Synchronous, reads ignore files; one thread at a time per cache.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mode_files/directory_scope/ignore_rules.h"

namespace mode_files::directory_scope {

// Directory path text -> its compiled ignore file, or null when the directory has
// no readable regular file of that name.
using RuleCache = std::unordered_map<std::string, std::shared_ptr<const IgnoreFile>>;

// What the files named `file_name` between the path's parent and `root` say
// about `path`; `is_dir` tells whether it is to be treated as a directory. The
// root itself and paths outside it get Decision::none.
Decision scan(RuleCache& cache, const std::filesystem::path& root,
              const std::filesystem::path& path, bool is_dir, std::string_view file_name);

}  // namespace mode_files::directory_scope
