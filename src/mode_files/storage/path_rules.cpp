/*
 * Compares paths component by component and builds two decisions on that: whether a file is an
 * owned copy, and which folder serves a mode. Both resolve links first, so an alias can't hide
 * where a path really leads, whereas is_within alone compares paths as given. Failures to resolve
 * or to list folders become negative answers, not errors.
 */
#include "mode_files/storage/path_rules.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "logging/logging.h"
#include "mode_files/storage/directory_rows.h"

namespace mode_files::storage {
namespace fs = std::filesystem;
namespace {

// The path's components without the empty one a trailing slash leaves.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// canonical needs the path to exist, so none covers missing as well as unreadable paths. The
// error_code form reports this without throwing.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

// The folders the system keeps for itself: never a project folder, nor any
// folder inside or around them.
std::vector<fs::path> protected_folders(const core::env::Env& env) {
  std::vector<std::optional<fs::path>> candidates = {
      core::paths::config_home(env), core::paths::data_home(env), core::paths::cache_home(env)};
  const std::optional<fs::path> home = core::paths::home_dir(env);
  // A relative or empty value is ignored in favour of ~/.local/state.
  if (std::optional<std::string> state = env.get("XDG_STATE_HOME");
      state.has_value() && !state->empty() && (*state)[0] == '/') {
    candidates.emplace_back(fs::path(*state));
  } else if (home.has_value()) {
    candidates.emplace_back(*home / ".local" / "state");
  }
  if (home.has_value()) candidates.emplace_back(*home / ".local");
  std::vector<fs::path> out;
  for (const std::optional<fs::path>& c : candidates) {
    if (!c.has_value()) continue;
    // Folders that don't exist are dropped, since the later comparisons need resolved paths.
    if (std::optional<fs::path> resolved = canonical_or_none(*c)) out.push_back(*resolved);
  }
  return out;
}

}  // namespace

// Whole components are compared, so /a/bc isn't within /a/b. Links and ".." aren't resolved, and
// an empty outer contains every path.
bool is_within(const fs::path& inner, const fs::path& outer) {
  const std::vector<fs::path> in = components(inner);
  const std::vector<fs::path> out = components(outer);
  if (out.size() > in.size()) return false;
  return std::equal(out.begin(), out.end(), in.begin());
}

bool is_owned_copy(const fs::path& path, const fs::path& folder) {
  const std::optional<fs::path> root = canonical_or_none(folder);
  if (!root.has_value()) return false;
  std::optional<fs::path> resolved = canonical_or_none(path);
  // For a deleted file, the parent is resolved and the name put back, so a link in the directory
  // part is still followed.
  if (!resolved.has_value()) {
    const fs::path name = path.filename();
    const fs::path parent = path.parent_path();
    if (name.empty() || parent.empty()) return false;
    const std::optional<fs::path> resolved_parent = canonical_or_none(parent);
    if (!resolved_parent.has_value()) return false;
    resolved = *resolved_parent / name;
  }
  // is_within also accepts equal paths, so the folder itself is ruled out first.
  if (components(*resolved) == components(*root)) return false;
  return is_within(*resolved, *root);
}

std::pair<std::optional<std::string>, std::optional<std::string>> mode_project_folder(
    std::string_view mode_id, const core::env::Env& env) {
  if (mode_id.empty() || mode_id == "general") return {std::nullopt, std::nullopt};
  std::vector<ModeDirectory> folders;
  if (Result<std::vector<ModeDirectory>> listed = list_directories_for_mode(mode_id);
      listed.has_value()) {
    folders = std::move(*listed);
  } else {
    logging::write("mode folders unavailable: {}", listed.error());
  }
  // Both the loop and the front() fallback depend on this order: the last folder listed is tried
  // first.
  std::reverse(folders.begin(), folders.end());
  const std::vector<fs::path> guarded = protected_folders(env);
  std::optional<fs::path> home;
  if (std::optional<fs::path> h = core::paths::home_dir(env)) home = canonical_or_none(*h);
  for (const ModeDirectory& folder : folders) {
    const std::optional<fs::path> resolved = canonical_or_none(folder.dir_path);
    std::error_code ec;
    if (!resolved.has_value() || !fs::is_directory(*resolved, ec)) continue;
    if (*resolved == resolved->root_path()) continue;
    if (home.has_value() && components(*resolved) == components(*home)) continue;
    // Checks both directions: ~/.local/share/x lies inside a guarded folder, and a parent of
    // ~/.local lies around one.
    const bool touches_guarded = std::any_of(
        guarded.begin(), guarded.end(),
        [&](const fs::path& g) { return is_within(*resolved, g) || is_within(g, *resolved); });
    if (touches_guarded) continue;
    return {folder.dir_path, std::nullopt};
  }
  if (folders.empty()) return {std::nullopt, std::nullopt};
  // Also reached when folders exist but were all refused, not just when they are missing.
  return {std::nullopt, folders.front().dir_path};
}

}  // namespace mode_files::storage
