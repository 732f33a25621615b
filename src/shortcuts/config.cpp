#include "shortcuts/config.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/unique_fd.h"

namespace shortcuts::config {
namespace {

// The settings file is not a secret: readable by its owner's other tools.
constexpr mode_t settings_file_mode = 0644;

Result<std::string> read_whole(const std::filesystem::path& path) {
  const core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return error(std::strerror(errno));
  std::string text;
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(std::strerror(errno));
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

Result<std::filesystem::path> persisted_shortcuts_path(const core::env::Env& env) {
  const std::optional<std::filesystem::path> dir = core::paths::app_config_dir(env);
  if (!dir.has_value()) {
    return error(
        "Failed to resolve shortcut config directory: no config folder (HOME and "
        "XDG_CONFIG_HOME are unset)");
  }
  return *dir / file_name;
}

Result<std::optional<ShortcutsConfig>> load_persisted_shortcuts(const core::env::Env& env) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path path, persisted_shortcuts_path(env));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<ShortcutsConfig>();
  Result<std::string> text = read_whole(path);
  if (!text.has_value())
    return error(fmt::format("Failed to read {}: {}", path.string(), text.error()));
  Result<ShortcutsConfig> config = core::json::read_text<ShortcutsConfig>(*text);
  if (!config.has_value()) {
    return error(fmt::format("Failed to parse {}: {}", path.string(), config.error()));
  }
  return std::optional<ShortcutsConfig>(std::move(*config));
}

std::string serialize(const ShortcutsConfig& config) {
  return core::json::write(config, core::json::Style::pretty);
}

Status save(const std::filesystem::path& path, const ShortcutsConfig& config) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return error("Shortcut config path has no parent directory");
  if (auto made = core::atomic_file::create_missing_dirs(folder); !made.has_value()) {
    return error(
        fmt::format("Failed to create {}: {}", folder.string(), std::strerror(made.error().code)));
  }
  if (Status written = core::atomic_file::write(path, serialize(config), settings_file_mode);
      !written.has_value()) {
    return error(fmt::format("Failed to write {}: {}", path.string(), written.error()));
  }
  return {};
}

}  // namespace shortcuts::config
