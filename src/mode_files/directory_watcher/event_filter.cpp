/*
 * Sorts one changed path into skip, pending or reconcile by running a fixed chain of checks in
 * which the first match returns. Ignore files are recognised by name before any rule could hide
 * them, and both rule caches are emptied there, so later paths are judged from a fresh start. The
 * disk's present state, more than the event, decides the rest: the event kind matters only for
 * folders.
 */
#include "mode_files/directory_watcher/event_filter.h"

#include <sys/stat.h>

#include "core/utf8.h"
#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_scope/path_parts.h"
#include "mode_files/directory_scope/supported_ext.h"
#include "mode_files/directory_watcher/temp_names.h"

namespace mode_files::directory_watcher {
namespace {

namespace ds = mode_files::directory_scope;
namespace fw = platform::fswatch;

// Links are followed, so a link to a folder counts as one. A path that is gone gives false and is
// matched against the rules as a file.
bool is_directory_now(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the ignore files leave out `path` or one of the folders above it.
bool ignored_by_rules(const std::filesystem::path& root, const std::filesystem::path& path,
                      RuleCaches& caches) {
  const auto relative = ds::relative_text(root, path);
  if (!relative || relative->empty()) return false;
  std::filesystem::path prefix = root;
  std::size_t at = 0;
  // For root /r and "a/b.txt", the first round tests /r/a as a folder (at 0, end 1), the second
  // /r/a/b.txt as the last part (at 2, end 7); at then becomes 8, past the size 7, and the loop
  // ends.
  while (at <= relative->size()) {
    const std::size_t end = std::min(relative->find('/', at), relative->size());
    prefix /= relative->substr(at, end - at);
    const bool last = end == relative->size();
    const bool is_dir = !last || is_directory_now(path);
    ds::Decision decision = ds::scan(caches.ignore, root, prefix, is_dir, ".ignore");
    // Any .ignore verdict other than none settles this prefix, so .gitignore cannot overrule it.
    if (decision == ds::Decision::none) {
      decision = ds::scan(caches.gitignore, root, prefix, is_dir, ".gitignore");
    }
    // An ignored parent folder ends the search, so a rule further down cannot bring a child back.
    if (decision == ds::Decision::ignored) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

PathAction classify_path(const std::filesystem::path& root, const std::filesystem::path& path,
                         const fw::Event& event, const KnownFiles& known, RuleCaches& caches) {
  const std::string name = path.filename().native();
  if (name == ".ignore" || name == ".gitignore") {
    caches.ignore.clear();
    caches.gitignore.clear();
    return {PathAction::reconcile, "ignore_rules_changed"};
  }
  if (ds::is_hard_ignored(root, path)) return {};
  if (ds::path_starts_with(path, root) && ignored_by_rules(root, path, caches)) return {};
  if (!name.empty() && core::utf8::is_valid(name) && is_temp_file(name)) return {};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // The missing path may have been a folder, so it is compared as a prefix of each key: removing
    // /r/src is pending while /r/src/a.cpp is known.
    for (const auto& [key, file] : known) {
      if (ds::path_starts_with(key, path)) return {PathAction::pending, {}};
    }
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    const bool created_or_renamed =
        event.kind == fw::EventKind::create ||
        (event.kind == fw::EventKind::modify && event.modify == fw::ModifyKind::name);
    if (created_or_renamed) return {PathAction::reconcile, "directory_moved"};
    return {};
  }
  if (ds::is_supported_ext(path)) return {PathAction::pending, {}};
  if (name == "go.work") return {PathAction::reconcile, "workspace_configuration_changed"};
  return {};
}

}  // namespace mode_files::directory_watcher
