#include "mcp_server/paths/protected_roots.h"

#include <array>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/paths.h"

namespace mcp_server::paths {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> xdg_var_or(const core::env::Env& env, const char* name,
                                   const std::optional<fs::path>& home, const char* fallback) {
  // A relative value is ignored, as the XDG rules require.
  if (std::optional<std::string> value = env.get(name); value && value->starts_with('/'))
    return fs::path(*value);
  if (!home) return std::nullopt;
  return *home / fallback;
}

// The system's own folders: the first eight as other desktop systems name them
// (most are absent on Linux and drop out), then the Linux ones that hold the
// running system, devices, process data, installed programs, spool and shared
// temporary files (world-writable, so a path checked there could be swapped).
constexpr std::array<const char*, 22> system_candidates{
    "/System", "/Library", "/private", "/usr",   "/bin",   "/sbin",   "/etc", "/Applications",
    "/boot",   "/dev",     "/lib",     "/lib32", "/lib64", "/libx32", "/opt", "/proc",
    "/run",    "/snap",    "/srv",     "/sys",   "/tmp",   "/var"};

std::mutex override_mutex;
std::optional<std::vector<fs::path>> system_override;  // guarded by override_mutex

std::vector<fs::path> system_folders() {
  const std::lock_guard lock(override_mutex);
  return system_override.has_value() ? *system_override : default_system_folders();
}

}  // namespace

std::vector<fs::path> default_system_folders() {
  return std::vector<fs::path>(system_candidates.begin(), system_candidates.end());
}

void set_system_folders_for_tests(std::optional<std::vector<fs::path>> folders) {
  const std::lock_guard lock(override_mutex);
  system_override = std::move(folders);
}

std::vector<fs::path> protected_roots(const core::env::Env& env) {
  const std::optional<fs::path> home = core::paths::home_dir(env);
  std::vector<std::optional<fs::path>> candidates{
      core::paths::data_home(env),
      core::paths::config_home(env),
      core::paths::data_home(env),
      home ? std::optional(*home / "Library") : std::nullopt,
  };
  for (fs::path& root : system_folders()) candidates.emplace_back(std::move(root));
  candidates.push_back(home ? std::optional(*home / ".local") : std::nullopt);
  candidates.push_back(core::paths::cache_home(env));
  candidates.push_back(xdg_var_or(env, "XDG_STATE_HOME", home, ".local/state"));

  std::vector<fs::path> roots;
  for (const std::optional<fs::path>& candidate : candidates) {
    if (!candidate) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(*candidate, ec);
    if (!ec) roots.push_back(std::move(canonical));
  }
  return roots;
}

}  // namespace mcp_server::paths
