/*
 * Works out the user's base folders from an Env and finds files shipped with the program. The XDG
 * lookups try their variable first and then home_dir(), which itself falls back to the password
 * database; the application folders add the identifier to those results. When no base can be
 * found, nullopt is passed up. The folders are neither created nor checked for existence.
 */
#include "core/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace core::paths {
namespace {

// An empty or relative value counts as unset, so callers go on to their fallback.
std::optional<std::filesystem::path> absolute_var(const env::Env& env, const char* name) {
  auto value = env.get(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// With HOME=/home/u and XDG_CONFIG_HOME unset, ".config" gives /home/u/.config. The home folder is
// looked up only when the variable is of no use.
std::optional<std::filesystem::path> xdg_or_home(const env::Env& env, const char* name,
                                                 const char* fallback) {
  if (auto dir = absolute_var(env, name)) return dir;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir(const env::Env& env) {
  if (auto home = absolute_var(env, "HOME")) return home;
  // No usable $HOME: ask the password database, as other desktop programs do.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves `found` null, so both are
  // tested. The strings of the entry live in `buffer`, so the path is copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> config_home(const env::Env& env) {
  return xdg_or_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_home(const env::Env& env) {
  return xdg_or_home(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_home(const env::Env& env) {
  return xdg_or_home(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> runtime_dir(const env::Env& env) {
  return absolute_var(env, "XDG_RUNTIME_DIR");
}

std::optional<std::filesystem::path> app_config_dir(const env::Env& env) {
  auto base = config_home(env);
  if (!base) return std::nullopt;
  return *base / app_identifier;
}

std::optional<std::filesystem::path> app_cache_dir(const env::Env& env) {
  auto base = cache_home(env);
  if (!base) return std::nullopt;
  return *base / app_identifier;
}

std::optional<std::filesystem::path> shipped_resource(const std::filesystem::path& exe,
                                                      const std::filesystem::path& relative) {
  // For /opt/x/bin/app the candidates lie under /opt/x/bin/resources and /opt/x/resources.
  // `relative` must not start with a slash, or joining would drop the folder in front of it.
  const std::filesystem::path folder = exe.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / "resources" / relative, folder / ".." / "resources" / relative}) {
    std::error_code ec;
    // With an error code, a missing or unreadable candidate counts as no match instead of
    // throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

}  // namespace core::paths
