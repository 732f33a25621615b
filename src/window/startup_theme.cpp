#include "window/startup_theme.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "window/detail/text.h"

namespace window::startup_theme {

namespace {

constexpr std::array<std::string_view, 3> themes = {"system", "light", "dark"};

// Logs the whole failure (with its path) and answers the system's reason alone.
std::string failure_text(const std::string& failure) {
  logging::write("[startup_theme] save failed: {}", failure);
  return std::string(detail::text::system_reason(failure));
}

}  // namespace

Status save_startup_theme(std::string theme) {
  return save_startup_theme(core::env::system_env(), theme);
}

Status save_startup_theme(const core::env::Env& env, std::string_view theme) {
  if (std::find(themes.begin(), themes.end(), theme) == themes.end()) {
    return error("unknown theme " + std::string(theme));
  }
  const std::optional<std::filesystem::path> folder = core::paths::app_config_dir(env);
  if (!folder) return error("no config folder");
  const std::filesystem::path path = *folder / file_name;
  const Result<std::string> current = core::atomic_file::read(path);
  // Checked as UTF-8 before trimming: an overlong-encoded blank decodes to a space
  // but is not one, and such a file must be replaced, not kept.
  if (current.has_value() && core::utf8::is_valid(*current) &&
      core::utf8::trim_white_space(*current) == theme) {
    return {};
  }
  // A missing folder is created private; an existing one keeps its mode.
  std::error_code ignored;
  if (!std::filesystem::is_directory(*folder, ignored)) {
    if (Status made = core::atomic_file::ensure_dir(*folder); !made.has_value()) {
      return error(failure_text(made.error()));
    }
  }
  if (Status written = core::atomic_file::write(path, theme); !written.has_value()) {
    return error(failure_text(written.error()));
  }
  return {};
}

}  // namespace window::startup_theme
