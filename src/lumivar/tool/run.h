// Running an outside agent program once: arguments without a shell, optional
// bytes on its standard input, both output streams read as text, under a hard
// time limit. The program gets the tabs' PATH (lumivar/term/env_path.h) and
// none of the variables that would make an agent believe it runs inside
// another agent ("CLAUDECODE", "CLAUDE_CODE_*").
//
// Threads: run_with_input() blocks its caller for up to about 12 s (and may wait
// for the login shell's PATH first): blocking pool or background threads only.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivar::tool {

struct RunOutput {
  std::string out;       // standard output; empty when it was not valid UTF-8
  std::string err;       // standard error; empty when it was not valid UTF-8
  bool success = false;  // exit code 0, not ended by a signal
};

// The longest a run may take before the program is killed.
inline constexpr std::chrono::seconds run_time_limit{12};

// Runs `program` with `args`. Absent when it cannot be started, does not take
// its input, or does not end within run_time_limit; a started program is then
// killed with everything it started.
std::optional<RunOutput> run_with_input(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::optional<std::string>& input);

// Test seam: the same under another time limit.
std::optional<RunOutput> run_with_input(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::optional<std::string>& input,
                                        std::chrono::milliseconds time_limit);

// The environment a run gets, as "NAME=value" entries: `inherited` without the
// agent-nesting variables, and PATH set to `path_value`.
std::vector<std::string> run_environment(const std::vector<std::string>& inherited,
                                         std::string_view path_value);

}  // namespace lumivar::tool
