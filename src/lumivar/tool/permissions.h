// Claude Code's safety settings: before a Claude Code tab starts or resumes a
// chat, the settings file and the two hook scripts it names are brought up to
// date in the agent work folder (each written only when its content differs),
// and the flags that point Claude Code at them are returned for its command
// line. Codex and Pi get their limits from flags of their own lines and no
// files from here.
//
// Threads: any. permissions() may wait for the work folder's start-up clean-up,
// may run Claude Code for its help text and writes files: blocking pool only.
// Several tabs may call it at once; the file writes are serialized
// (lumivar/tool/safety_file.h).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "lumivar/term/shell.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// For Claude Code: writes the hook scripts and the settings file of the mode
// under term::work_dir() and returns " --permission-mode default|auto
// --settings <settings path quoted for `shell`>". For Codex and Pi: "" and no
// file is touched. Errors: the work folder's or hooks folder's text, or
// "Couldn't prepare Claude's safety check: ", "... connector check: ",
// "... safety settings: " followed by the system's text. Matches
// tool::Permissions (lumivar/tool/start_line.h).
Result<std::string> permissions(Connector connector, bool auto_mode, shell::Shell shell);

// Test seam: permissions() with the work folder `work` (created when missing)
// and Claude Code's help text `help` (absent: none known) given instead of
// looked up.
Result<std::string> permissions_in(Connector connector, bool auto_mode, shell::Shell shell,
                                   const std::filesystem::path& work,
                                   const std::optional<std::string_view>& help);

}  // namespace lumivar::tool
