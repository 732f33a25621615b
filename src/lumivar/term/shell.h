// The shells a terminal tab can run: the closed list, the program of each on
// this machine, how a command line runs through one (Shell::command), how a
// text is quoted for one, the default shell, the lookup of a program on the
// tabs' PATH and the list offered for new tabs (lumivar_shells).
//
// On Linux zsh and fish are often not installed, so a shell's program is
// checked on disk here: a shell without one is not offered, and the default
// falls back to bash when the chosen shell is missing.
//
// Threads: any. program(), default_for_platform() and on_path() read the disk
// (on_path() may wait up to about 5 s for the login shell's PATH the first
// time, env_path.h), so commands call them on the blocking pool.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/env.h"
#include "core/json.h"
#include "core/result.h"

namespace lumivar::shell {

enum class Shell { powershell, pwsh, cmd, gitbash, zsh, bash, fish };

constexpr auto json_enum(core::json::Tag<Shell>) {
  return core::json::enum_names<Shell>({{Shell::powershell, "powershell"},
                                        {Shell::pwsh, "pwsh"},
                                        {Shell::cmd, "cmd"},
                                        {Shell::gitbash, "gitbash"},
                                        {Shell::zsh, "zsh"},
                                        {Shell::bash, "bash"},
                                        {Shell::fish, "fish"}});
}

// The shell's label: "zsh", "bash", "fish", "PowerShell", "PowerShell 7",
// "Command Prompt" or "Git Bash".
std::string_view label(Shell shell);

// The shell's program on this machine, or none (the PowerShell family, Command
// Prompt and Git Bash never have one here; zsh, bash and fish only when found).
std::optional<std::filesystem::path> program(Shell shell);

// The shell named by `SHELL` (by its last path component: zsh, bash or fish;
// anything else zsh); when that shell has no program here, bash.
Shell default_for_platform();
Shell default_for_platform(const core::env::Env& env);

// What a tab's child runs: the program, its arguments (after argv[0]) and the
// variables added to the tab's environment.
struct PtyCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// The command for the shell, running `line` when given (the shell then replaces
// itself with an interactive login shell, so the tab stays open at a prompt).
// Error: "{} is not installed" with the label.
Result<PtyCommand> command(Shell shell, const std::optional<std::string>& line);
Result<PtyCommand> command(Shell shell, const std::optional<std::string>& line,
                           const core::env::Env& env);

// `text` quoted so that the shell reads it as one word (PowerShell: a call of
// the quoted command); quote_arg() the same as one argument.
std::string quote(Shell shell, std::string_view text);
std::string quote_arg(Shell shell, std::string_view text);

// The first regular file named `name` in an absolute folder of the tabs' PATH
// (env_path::search_path()); no execute-permission check.
std::optional<std::filesystem::path> on_path(std::string_view name);
// The same over a given PATH value.
std::optional<std::filesystem::path> on_path(std::string_view name, std::string_view path_value);

// One shell offered for new tabs.
struct ShellInfo {
  Shell id = Shell::bash;
  std::string name;
};

constexpr auto json_record(core::json::Tag<ShellInfo>) {
  using core::json::field;
  return core::json::record<ShellInfo>("ShellInfo", field<&ShellInfo::id>("id"),
                                       field<&ShellInfo::name>("name"));
}

// The shells of zsh, bash and fish that have a program here, in that order.
std::vector<ShellInfo> available();

// IPC lumivar_shells: available() on the blocking pool; an empty list when the
// worker fails.
boost::asio::awaitable<std::vector<ShellInfo>> lumivar_shells();

}  // namespace lumivar::shell
