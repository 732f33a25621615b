// The line that starts a fresh chat of an agent program in a tab, as a tab's
// creation and a context send into a plain shell tab both build it: the start
// line with the program's safety settings, and for a private pi-coding-agent
// tab the flag that keeps the chat from being saved.
//
// Threads: any; may run the program for its help text and writes Claude Code's
// safety files: blocking pool only.
#pragma once
#include <string>

#include "core/result.h"
#include "lumivar/term/shell.h"
#include "lumivar/tool/connector.h"

namespace lumivar::tool {

// startup_command() with permissions(), then " --no-session" for a private Pi
// tab. Errors: those of startup_command(), unchanged.
Result<std::string> agent_command(Connector connector, ClaudeModel model, Effort effort,
                                  bool auto_mode, shell::Shell shell, bool is_private);

}  // namespace lumivar::tool
