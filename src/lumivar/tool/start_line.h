// The shell command lines that start an agent program in a tab: a fresh chat
// (startup_command) or the continuation or copy of an earlier one
// (resume_command), and the flags that hand the agent a system-prompt file.
// Optional flags are chosen from what the installed program's help text shows
// it understands (lumivar/tool/help.h). Every line starts the program by its
// full path, quoted for the tab's shell, and ends with the permission fragment
// of the agent's safety settings.
//
// Threads: any; the lines may run the program for its help text and the
// permission fragment may write files: blocking pool only.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "lumivar/term/shell.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// Which earlier chat a resumed tab continues.
struct Resume {
  std::string id;  // continue this chat
};
struct ForkAs {
  std::string from;  // continue a new copy of this chat ...
  std::string id;    // ... that the agent program creates under this id
};
struct Fork {
  std::string from;  // continue a new copy; the agent program picks its id
};
using Start = std::variant<Resume, ForkAs, Fork>;

// 8 to 80 bytes, each an ASCII letter, an ASCII digit or "-": such an id goes
// onto a command line unquoted.
bool valid_chat_id(std::string_view id);

// The permission fragment that ends a line (empty or beginning with a blank),
// or an error text that keeps the line from being built; the safety settings
// provide it (Claude Code writes its safety files here; Codex and Pi give "").
using Permissions = std::function<Result<std::string>(Connector, bool auto_mode, shell::Shell)>;

// " --search" for a Codex whose help text mentions "--search", else "".
std::string search_flag(Connector connector);

// The system-prompt flags for a help text `help` and an already quoted path
// text `path`, or absent when the program does not take a prompt file.
std::optional<std::string> prompt_flags(Connector connector, std::string_view help,
                                        std::string_view path, bool snapshot_off);

// prompt_flags() over the cached help text and the path quoted for `shell`.
std::optional<std::string> system_prompt_flags(Connector connector,
                                               const std::filesystem::path& path, bool snapshot_off,
                                               shell::Shell shell);

// Whether the installed program takes a system-prompt file.
bool takes_prompt_file(Connector connector);

// The line that starts a fresh chat, or "{} isn't installed." (display name) or
// the permission fragment's error.
Result<std::string> startup_command(Connector connector, ClaudeModel model, Effort effort,
                                    bool auto_mode, shell::Shell shell,
                                    const Permissions& permissions);

// The line that continues `start`, or "That chat's id is not valid." (checked
// before anything else), the resolve error or the permission fragment's error.
Result<std::string> resume_command(Connector connector, ClaudeModel model, Effort effort,
                                   bool auto_mode, shell::Shell shell, const Start& start,
                                   const Permissions& permissions);

}  // namespace lumivar::tool
