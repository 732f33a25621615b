// What the folder watcher does with one path of a file-system event, decided by
// the first rule that matches:
//   1. an ".ignore" or ".gitignore" file changed (anywhere, hidden folders
//      included): the ignore-rule caches are dropped and a reconciliation is
//      requested ("ignore_rules_changed");
//   2. the path is hard-ignored: skipped;
//   3. under the root, a prefix of the path (root/c1, root/c1/c2, ...) is ignored
//      by the ".ignore" rules, or when they say nothing by the ".gitignore" rules:
//      skipped;
//   4. a temporary file name: skipped;
//   5. the path cannot be stat'ed (links followed): pending when a known file is
//      at or below it (a deletion), else skipped;
//   6. a directory: a reconciliation ("directory_moved") when it was created or
//      renamed, else skipped;
//   7. a supported extension: pending;
//   8. "go.work": a reconciliation ("workspace_configuration_changed"), else
//      skipped.
// Reads the disk and fills the rule caches; runs on the watcher thread.
#pragma once
#include <filesystem>
#include <string>

#include "mode_files/directory_scope/scan.h"
#include "mode_files/directory_watcher/file_rows.h"
#include "platform/fswatch/fswatch.h"

namespace mode_files::directory_watcher {

struct PathAction {
  enum Kind { skip, pending, reconcile } kind = skip;
  std::string trigger;  // for reconcile
};

struct RuleCaches {
  directory_scope::RuleCache ignore;     // ".ignore" files
  directory_scope::RuleCache gitignore;  // ".gitignore" files
};

PathAction classify_path(const std::filesystem::path& root, const std::filesystem::path& path,
                         const platform::fswatch::Event& event, const KnownFiles& known,
                         RuleCaches& caches);

}  // namespace mode_files::directory_watcher
