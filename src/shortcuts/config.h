// The shortcut configuration as the interface sends it and "shortcuts.json" in
// the application config folder keeps it: bindings from binding id to
// {action, key, enabled}, and the interface's own custom actions, kept as
// received. Both records are also read from arrays of their values in field
// order; a repeated key and a missing required key fail with the JSON reader's
// texts. The file is written pretty (two spaces, no final newline) and replaced
// atomically, so a write that dies half way leaves the previous file whole.
//
// Threads: any. The file calls block on small file I/O.
#pragma once
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"

namespace shortcuts::config {

inline constexpr const char* file_name = "shortcuts.json";

struct ShortcutBinding {
  std::string action;
  std::string key;
  bool enabled = false;
  friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

constexpr auto json_record(core::json::Tag<ShortcutBinding>) {
  using core::json::field;
  return core::json::record<ShortcutBinding>(
      "ShortcutBinding", {.accept_array = true}, field<&ShortcutBinding::action>("action"),
      field<&ShortcutBinding::key>("key"), field<&ShortcutBinding::enabled>("enabled"));
}

struct ShortcutsConfig {
  // Written and iterated in ascending order of the binding id.
  std::map<std::string, ShortcutBinding> bindings;
  std::vector<nlohmann::json> custom_actions;
};

constexpr auto json_record(core::json::Tag<ShortcutsConfig>) {
  using core::json::field;
  return core::json::record<ShortcutsConfig>(
      "ShortcutsConfig", {.accept_array = true}, field<&ShortcutsConfig::bindings>("bindings"),
      field<&ShortcutsConfig::custom_actions>("customActions", {.default_if_missing = true}));
}

// The config folder joined with "shortcuts.json"; "Failed to resolve shortcut
// config directory: {}" without a config folder.
Result<std::filesystem::path> persisted_shortcuts_path(const core::env::Env& env);

// Nothing stored (no file, or its metadata unreadable), the configuration, or
// "Failed to read {}: {}" / "Failed to parse {}: {}" (path, cause).
Result<std::optional<ShortcutsConfig>> load_persisted_shortcuts(const core::env::Env& env);

// The file's text for a configuration.
std::string serialize(const ShortcutsConfig& config);

// Creates the folder when missing ("Failed to create {}: {}") and replaces the
// file atomically ("Failed to write {}: {}").
Status save(const std::filesystem::path& path, const ShortcutsConfig& config);

}  // namespace shortcuts::config
