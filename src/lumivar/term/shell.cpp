#include "lumivar/term/shell.h"

#include <sys/stat.h>

#include <string>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "lumivar/term/env_path.h"

namespace lumivar::shell {
namespace fs = std::filesystem;

namespace {

bool shell_file_exists(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first of the candidates that exists as a regular file.
std::optional<fs::path> first_existing(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    if (shell_file_exists(candidate)) return fs::path(candidate);
  }
  return std::nullopt;
}

enum class Family { powershell, cmd, posix, fish };

Family family(Shell shell) {
  switch (shell) {
    case Shell::powershell:
    case Shell::pwsh:
      return Family::powershell;
    case Shell::cmd:
      return Family::cmd;
    case Shell::fish:
      return Family::fish;
    case Shell::gitbash:
    case Shell::zsh:
    case Shell::bash:
      break;
  }
  return Family::posix;
}

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view label(Shell shell) {
  switch (shell) {
    case Shell::powershell:
      return "PowerShell";
    case Shell::pwsh:
      return "PowerShell 7";
    case Shell::cmd:
      return "Command Prompt";
    case Shell::gitbash:
      return "Git Bash";
    case Shell::zsh:
      return "zsh";
    case Shell::bash:
      return "bash";
    case Shell::fish:
      return "fish";
  }
  return "zsh";
}

std::optional<fs::path> program(Shell shell) {
  switch (shell) {
    case Shell::zsh:
      return first_existing({"/bin/zsh", "/usr/bin/zsh"});
    case Shell::bash:
      return first_existing({"/bin/bash", "/usr/bin/bash"});
    case Shell::fish:
      if (auto found = on_path("fish")) return found;
      return first_existing({"/usr/bin/fish"});
    case Shell::powershell:
    case Shell::pwsh:
    case Shell::cmd:
    case Shell::gitbash:
      break;
  }
  return std::nullopt;
}

Shell default_for_platform() { return default_for_platform(core::env::system_env()); }

Shell default_for_platform(const core::env::Env& env) {
  const std::string value = env.get("SHELL").value_or("");
  Shell chosen = Shell::zsh;
  if (value.ends_with("/zsh")) {
    chosen = Shell::zsh;
  } else if (value.ends_with("/bash")) {
    chosen = Shell::bash;
  } else if (value.ends_with("/fish")) {
    chosen = Shell::fish;
  }
  // zsh, the usual default elsewhere, is often missing on Linux: a tab must
  // still open.
  if (chosen != Shell::bash && !program(chosen)) return Shell::bash;
  return chosen;
}

Result<PtyCommand> command(Shell shell, const std::optional<std::string>& line) {
  return command(shell, line, core::env::system_env());
}

Result<PtyCommand> command(Shell shell, const std::optional<std::string>& line,
                           const core::env::Env& env) {
  const std::optional<fs::path> path = program(shell);
  if (!path) return error(std::string(label(shell)) + " is not installed");
  PtyCommand out{.program = *path, .args = {}, .env = {}};
  switch (family(shell)) {
    case Family::posix:
    case Family::fish:
      out.args.emplace_back("-l");
      if (line) {
        out.args.emplace_back("-c");
        out.args.push_back(*line + "; exec " + quote(shell, core::utf8::to_valid(path->native())) +
                           " -l");
      }
      if (!env.get("LANG")) out.env.emplace_back("LANG", "en_US.UTF-8");
      break;
    case Family::powershell:
      out.args = {"-NoLogo", "-ExecutionPolicy", "RemoteSigned"};
      if (line) {
        out.args.emplace_back("-NoExit");
        out.args.emplace_back("-Command");
        out.args.push_back(*line);
      }
      break;
    case Family::cmd:
      if (line) {
        out.args.emplace_back("/K");
        out.args.push_back(*line);
      }
      break;
  }
  return out;
}

std::string quote(Shell shell, std::string_view text) {
  switch (family(shell)) {
    case Family::powershell:
      return "& '" + replace_all(text, '\'', "''") + "'";
    case Family::cmd:
      return "\"" + std::string(text) + "\"";
    case Family::fish:
      return "'" + replace_all(replace_all(text, '\\', "\\\\"), '\'', "\\'") + "'";
    case Family::posix:
      break;
  }
  return "'" + replace_all(text, '\'', "'\\''") + "'";
}

std::string quote_arg(Shell shell, std::string_view text) {
  if (family(shell) == Family::powershell) return "'" + replace_all(text, '\'', "''") + "'";
  return quote(shell, text);
}

std::optional<fs::path> on_path(std::string_view name) {
  const std::string value = env_path::search_path();
  return on_path(name, value);
}

std::optional<fs::path> on_path(std::string_view name, std::string_view path_value) {
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    const std::string_view folder = path_value.substr(start, end - start);
    if (folder.starts_with('/')) {
      fs::path candidate = fs::path(std::string(folder)) / std::string(name);
      if (shell_file_exists(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::vector<ShellInfo> available() {
  std::vector<ShellInfo> out;
  for (const Shell shell : {Shell::zsh, Shell::bash, Shell::fish}) {
    if (program(shell)) out.push_back({shell, std::string(label(shell))});
  }
  return out;
}

boost::asio::awaitable<std::vector<ShellInfo>> lumivar_shells() {
  auto list = [] { return available(); };
  auto found = co_await core::async::run_blocking(std::move(list));
  if (!found.has_value()) co_return std::vector<ShellInfo>{};
  co_return std::move(found).value();
}

}  // namespace lumivar::shell
