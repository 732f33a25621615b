/*
 * Compares the folder on disk with the known files and returns the differences as a plan, changing
 * neither the map nor any row. The walk comes first and sorts files into added and modified while
 * noting in `seen` what it met. The second pass needs that complete set to find the deletions.
 * Each listed path also adds its package to the plan.
 */
#include "mode_files/directory_watcher/reconciliation.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "core/utf8.h"
#include "mode_files/directory_scope/path_parts.h"
#include "mode_files/directory_scope/supported_ext.h"
#include "mode_files/directory_scope/walker.h"
#include "mode_files/directory_watcher/temp_names.h"
#include "mode_files/monorepo_monitor/fingerprint.h"
#include "mode_files/monorepo_monitor/package.h"

namespace mode_files::directory_watcher {
namespace {

namespace ds = mode_files::directory_scope;

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  char* out = ::realpath(path.c_str(), nullptr);
  if (out == nullptr) return std::nullopt;
  std::filesystem::path result(out);
  ::free(out);
  return result;
}

// The quick lookup misses when a key is spelled differently from the canonical path, so the
// relative paths are then compared one by one. The result points into `known` and is valid only
// while that entry stays there.
const FolderFile* find_known(const KnownFiles& known, const std::filesystem::path& canonical,
                             const std::string& relative) {
  if (const auto it = known.find(canonical); it != known.end()) return &it->second;
  for (const auto& [key, file] : known) {
    if (ds::same_components(file.relative_path, relative)) return &file;
  }
  return nullptr;
}

}  // namespace

ReconciliationPlan plan_reconciliation(const std::filesystem::path& root, const KnownFiles& known) {
  ReconciliationPlan plan;
  std::set<std::filesystem::path> seen;
  auto walk = ds::walker(root);
  while (auto step = walk.next()) {
    // The outer optional ends the walk; an inner failure is a single entry that could not be read,
    // which is counted and passed over.
    if (!*step) {
      ++plan.unreadable;
      continue;
    }
    const ds::WalkEntry& entry = **step;
    if (entry.type != ds::EntryType::file || !ds::is_supported_ext(entry.path)) continue;
    const std::string name = entry.path.filename().native();
    if (is_temp_file(name)) continue;
    const auto relative = ds::relative_text(root, entry.path);
    if (!relative || !core::utf8::is_valid(*relative)) {
      ++plan.invalid_names;
      continue;
    }
    const std::filesystem::path canonical = resolved_path(entry.path).value_or(entry.path);
    // Noted before the stat, so even if that fails, the second pass does not list this canonical
    // path as deleted.
    seen.insert(canonical);
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0) continue;
    const FolderFile* file = find_known(known, canonical, *relative);
    if (file == nullptr) {
      plan.added.push_back(canonical);
    } else {
      // Equal size and time spare the file a hash. An empty stored hash rules out this shortcut,
      // so such a file is fingerprinted.
      const bool unchanged = file->size_bytes == static_cast<std::int64_t>(info.st_size) &&
                             file->modified_at_ms == modified_at_ms(info) &&
                             !file->content_hash.empty();
      if (unchanged) continue;
      const auto fingerprint = monorepo_monitor::fingerprint_file(canonical);
      // A file that was merely touched, with the same content, is left out along with its package.
      // If the fingerprint fails, the file counts as modified.
      if (fingerprint && *fingerprint == file->content_hash) continue;
      plan.modified.push_back(canonical);
    }
    plan.packages.insert(monorepo_monitor::package_for_path(root, canonical));
  }
  for (const auto& [key, file] : known) {
    // A deleted file can no longer be resolved, so its path is rebuilt from the root and the
    // stored relative path.
    const std::filesystem::path canonical = resolved_path(key).value_or(root / file.relative_path);
    if (seen.contains(canonical)) continue;
    struct stat info {};
    // A file the walk did not yield but which still exists, for example one that is now ignored,
    // is not a deletion.
    if (::stat(canonical.c_str(), &info) == 0) continue;
    plan.deleted.push_back(canonical);
    plan.packages.insert(monorepo_monitor::package_for_path(root, canonical));
  }
  return plan;
}

}  // namespace mode_files::directory_watcher
