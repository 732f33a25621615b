/*
 * Derives an item's type name and key from its extension and keeps the results in one map behind a
 * mutex. info_for_ext() looks the key up, computes on a miss and stores the result;
 * icon_for_file() only looks up.
 */
#include "lumivar/files/icons.h"

#include <map>
#include <mutex>

#include "lumivar/files/detail/ascii.h"

namespace lumivar::icons {
namespace {

struct Cache {
  std::mutex mutex;
  std::map<std::string, ShellInfo, std::less<>> entries;  // guarded by mutex
};

// A function-local static: built on first use, and the language makes that initialization
// thread-safe.
Cache& cache() {
  static Cache instance;
  return instance;
}

// Returns a copy made under the lock, so no reference into the map gets out.
std::optional<ShellInfo> cached(std::string_view key) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  const auto found = c.entries.find(key);
  if (found == c.entries.end()) return std::nullopt;
  return found->second;
}

ShellInfo compute(std::string_view extension, bool is_dir) {
  if (is_dir) return ShellInfo{"File folder", std::nullopt};
  if (extension.empty()) return ShellInfo{"File", std::nullopt};
  return ShellInfo{lumivar::files::detail::ascii_upper(extension) + " File", std::nullopt};
}

}  // namespace

std::string icon_key(std::string_view extension, bool is_dir) {
  if (is_dir) return "dir:";
  return "ext:" + lumivar::files::detail::ascii_lower(extension);
}

// "PDF" and "pdf" share the key "ext:pdf", and compute() upper-cases both to "PDF File".
ShellInfo info_for_ext(std::string_view extension, bool is_dir) {
  const std::string key = icon_key(extension, is_dir);
  if (std::optional<ShellInfo> hit = cached(key)) return *hit;
  ShellInfo info = compute(extension, is_dir);
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.insert_or_assign(key, info);
  return info;
}

std::optional<std::string> icon_for_file(std::string_view path) {
  const std::optional<ShellInfo> hit = cached("file:" + lumivar::files::detail::ascii_lower(path));
  if (!hit.has_value()) return std::nullopt;
  return hit->icon;
}

}  // namespace lumivar::icons
