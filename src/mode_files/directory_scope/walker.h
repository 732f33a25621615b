// The walk of a connected folder: every entry below the root that belongs to the
// folder's scope, lazily, depth first, in the order the file system lists each
// directory. What is left out:
//   - entries matched by the ".ignore" and ".gitignore" files of the root and the
//     directories below it (gitignore semantics, git repository or not). A rule of
//     a ".ignore" file outranks any ".gitignore" rule; within each kind the file of
//     the deepest directory with a matching rule decides; a ".gitignore" does not
//     reach below a directory holding a ".git" entry of its own (a nested
//     repository), a ".ignore" does. Ignore files above the root, the user's global
//     ignore file and the repository's exclude file are never read;
//   - hidden entries and hard-ignored ones (hard_ignore.h); an ignored or
//     hard-ignored directory is not entered.
// Symbolic links are reported as links and never followed. The root itself comes
// first, at depth 0, and is never left out.
//
//   auto walk = mode_files::directory_scope::walker(root);
//   while (auto step = walk.next()) {
//     if (!*step) continue;  // an unreadable entry: callers skip errors
//     use((*step)->path);
//   }
//
// Each directory is opened relative to its parent's descriptor and without
// following a link, so a link swapped in for a listed directory is never
// entered and the depth of a tree is not bounded by the longest path the
// system takes. A walk holds at most 18 descriptors whatever the depth: past
// 16 open levels the shallowest one keeps the rest of its listing in memory
// instead, and is opened again (checked to be the same directory) when the
// walk climbs back to it.
//
// Blocking file-system work; a walk belongs to one thread at a time.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/result.h"

namespace mode_files::directory_scope {

// An entry's type as seen without following symbolic links.
enum class EntryType { file, directory, symlink, other };

struct WalkEntry {
  std::filesystem::path path;
  EntryType type = EntryType::other;
  std::size_t depth = 0;
};

class Walk {
 public:
  explicit Walk(std::filesystem::path root);
  Walk(Walk&&) noexcept;
  Walk& operator=(Walk&&) noexcept;
  ~Walk();

  // The next step: an entry, or the text of a walk error (an unreadable
  // directory or entry; the walk goes on after it); nothing when the walk is done.
  std::optional<Result<WalkEntry>> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Walk walker(const std::filesystem::path& root);

}  // namespace mode_files::directory_scope
