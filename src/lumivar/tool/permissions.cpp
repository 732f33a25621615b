#include "lumivar/tool/permissions.h"

#include <string>

#include "lumivar/term/work_dir.h"
#include "lumivar/tool/claude_settings.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/hooks.h"
#include "lumivar/tool/safety_file.h"

namespace lumivar::tool {

namespace {

constexpr Connector claude_for_safety{ConnectorKind::claude};

// Writes one safety file; a failure becomes `prefix` and the system's text.
Status write_or_explain(const std::filesystem::path& path, std::string_view content,
                        std::string_view prefix) {
  Status written = write_safety_file(path, content);
  if (!written.has_value()) return error(std::string(prefix) + written.error());
  return {};
}

// Brings the hook scripts and the mode's settings file in `work` up to date.
// The steps stop at the first failure; files written before it stay.
Result<std::string> prepare_safety_files(const std::filesystem::path& work, bool auto_mode,
                                         shell::Shell shell,
                                         const std::optional<std::string_view>& help) {
  const std::filesystem::path hooks = work / hooks_folder_name;
  ClaudeSettings settings{.auto_mode = auto_mode,
                          .has_powershell = help && help->find("PowerShell") != std::string::npos};

  // The folder is made sure of before each script: a folder removed between
  // the two writes is made again.
  BV_TRY(term::ensure_dir(hooks));
  const std::filesystem::path block_delete = hooks / block_delete_name;
  BV_TRY(write_or_explain(block_delete, block_delete_script(),
                          "Couldn't prepare Claude's safety check: "));
  settings.block_delete_command = hook_command(block_delete);

  BV_TRY(term::ensure_dir(hooks));
  const std::filesystem::path connector_guard = hooks / connector_guard_name;
  BV_TRY(write_or_explain(connector_guard, connector_guard_script(),
                          "Couldn't prepare Claude's connector check: "));
  settings.connector_guard_command = hook_command(connector_guard);

  const std::filesystem::path settings_path =
      work / (auto_mode ? protect_settings_name : safety_settings_name);
  BV_TRY(write_or_explain(settings_path, settings_text(settings),
                          "Couldn't prepare Claude's safety settings: "));

  return std::string(" --permission-mode ") + (auto_mode ? "auto" : "default") + " --settings " +
         shell::quote_arg(shell, settings_path.native());
}

}  // namespace

Result<std::string> permissions(Connector connector, bool auto_mode, shell::Shell shell) {
  if (connector != claude_for_safety) return std::string();
  BV_ASSIGN_OR_RETURN(const std::filesystem::path work, term::work_dir());
  const std::optional<std::string> help = help_text(claude_for_safety);
  return prepare_safety_files(work, auto_mode, shell,
                              help ? std::optional<std::string_view>(*help) : std::nullopt);
}

Result<std::string> permissions_in(Connector connector, bool auto_mode, shell::Shell shell,
                                   const std::filesystem::path& work,
                                   const std::optional<std::string_view>& help) {
  if (connector != claude_for_safety) return std::string();
  BV_TRY(term::ensure_dir(work));
  return prepare_safety_files(work, auto_mode, shell, help);
}

}  // namespace lumivar::tool
