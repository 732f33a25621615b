#include "window/assist_detectability.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/paths.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"
#include "window/detail/text.h"

namespace window::assist_detectability {

namespace fs = std::filesystem;
namespace pd = platform::desktop;

namespace {

constexpr std::string_view log_tag = "[stealth]";

// The settings file's record.
struct AssistWindowSettings {
  bool detectable = true;
};

constexpr auto json_record(core::json::Tag<AssistWindowSettings>) {
  using core::json::field;
  return core::json::record<AssistWindowSettings>(
      "AssistWindowSettings", {.deny_unknown_fields = false, .accept_array = true},
      field<&AssistWindowSettings::detectable>("detectable"));
}

// The assist windows whose failure to change stops apply().
constexpr std::array<std::string_view, 4> assist_labels = {"main", "summary", "dashboard",
                                                           "mcp-notice"};
// The in-app browser's windows: changed too, but their failures are ignored.
constexpr std::string_view browser_prefix = "lumivar-web";

// The switch; each access stands alone, none spans file or window work.
std::atomic<bool> assist_windows_detectable{true};
// Whether the application icon was last asked to be visible.
std::atomic<bool> icon_requested_visible{true};
// What the icon rule last came to.
std::atomic<bool> icon_shown{true};

// Logs the whole failure (with its path) and answers the system's reason alone.
std::string reason_of(std::string_view failure) {
  logging::write("{} settings not saved: {}", log_tag, failure);
  return std::string(detail::text::system_reason(failure));
}

Status persist(const core::env::Env& env, bool detectable) {
  BV_ASSIGN_OR_RETURN(const fs::path path, settings_path(env));
  const fs::path folder = path.parent_path();
  // A missing folder is created private; an existing one keeps its mode.
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) {
    if (Status made = core::atomic_file::ensure_dir(folder); !made.has_value()) {
      return error(
          fmt::format("Failed to create app config directory: {}", reason_of(made.error())));
    }
  }
  const std::string text =
      core::json::write(AssistWindowSettings{detectable}, core::json::Style::pretty);
  if (Status written = core::atomic_file::write(path, text); !written.has_value()) {
    return error(
        fmt::format("Failed to save assist window settings: {}", reason_of(written.error())));
  }
  return {};
}

}  // namespace

Result<fs::path> settings_path(const core::env::Env& env) {
  const std::optional<fs::path> folder = core::paths::app_config_dir(env);
  if (!folder) {
    return error("Failed to resolve app config directory: no home folder");
  }
  return *folder / settings_file_name;
}

bool read_persisted(const core::env::Env& env) {
  const Result<fs::path> path = settings_path(env);
  if (!path.has_value()) return true;
  const Result<std::string> text = core::atomic_file::read(*path);
  if (!text.has_value()) return true;
  const Result<AssistWindowSettings> settings = core::json::read_text<AssistWindowSettings>(*text);
  return settings.has_value() ? settings->detectable : true;
}

bool load() { return load(core::env::system_env()); }

bool load(const core::env::Env& env) {
  const bool persisted = read_persisted(env);
  assist_windows_detectable = persisted;
  return persisted;
}

bool get(pd::Desktop& desktop) { return get(desktop, core::env::system_env()); }

bool get(pd::Desktop& desktop, const core::env::Env& env) {
  const bool persisted = read_persisted(env);
  const bool current = is_detectable();
  if (persisted != current) {
    // The file changed behind us: the windows follow before memory says so.
    if (apply(desktop, persisted).has_value()) {
      assist_windows_detectable = persisted;
      apply_app_icon(desktop, persisted);
    } else {
      (void)apply(desktop, current);
    }
  }
  return is_detectable();
}

bool is_detectable() { return assist_windows_detectable; }

bool content_protected() { return !is_detectable(); }

Status apply(pd::Desktop& desktop, bool detectable) {
  const bool protect = !detectable;
  for (const std::string& label : desktop.window_labels()) {
    if (label.starts_with(browser_prefix)) (void)desktop.set_content_protected(label, protect);
  }
  for (const std::string_view label : assist_labels) {
    if (!desktop.find_window(label)) continue;
    if (Status changed = desktop.set_content_protected(label, protect); !changed.has_value()) {
      return error(fmt::format("Failed to update detectability for window '{}': {}", label,
                               changed.error()));
    }
  }
  return {};
}

void apply_app_icon(pd::Desktop& /*desktop*/, bool detectable) {
  const bool requested = icon_requested_visible;
  logging::write("[taskbar] apply detectable={} requested_visible={}", detectable, requested);
  // While the assist windows are protected the icon is hidden, whatever was asked.
  icon_shown = detectable && requested;
}

void request_app_icon(pd::Desktop& desktop, bool visible) {
  icon_requested_visible.exchange(visible);
  apply_app_icon(desktop, is_detectable());
}

bool app_icon_shown() { return icon_shown; }

Result<bool> set(pd::Desktop& desktop, bool detectable) {
  return set(desktop, core::env::system_env(), detectable);
}

Result<bool> set(pd::Desktop& desktop, const core::env::Env& env, bool detectable) {
  const bool previous = is_detectable();
  if (Status applied = apply(desktop, detectable); !applied.has_value()) {
    // Windows changed before the refusal go back, so none is left unlike the rest.
    (void)apply(desktop, previous);
    return error(std::move(applied).error());
  }
  assist_windows_detectable = detectable;
  if (Status saved = persist(env, detectable); !saved.has_value()) {
    // Unsaved, the switch would fall back to the file's value at the next read or
    // start: windows and memory return to it now.
    (void)apply(desktop, previous);
    assist_windows_detectable = previous;
    return error(std::move(saved).error());
  }
  apply_app_icon(desktop, detectable);
  if (Status emitted = desktop.emit(changed_event, detectable ? "true" : "false");
      !emitted.has_value()) {
    return error(fmt::format("Failed to emit detectability change: {}", emitted.error()));
  }
  return detectable;
}

}  // namespace window::assist_detectability
