// Helpers for the tests of Claude Code's safety files: reading the settings
// file that was written, and running a hook command the way Claude Code does
// (through a shell, the tool call's JSON on standard input).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/child_process.h"
#include "support/files.h"

namespace safety_test {

// The settings file as a JSON tree (null when it is not valid JSON).
inline nlohmann::json read_settings(const std::filesystem::path& path) {
  return nlohmann::json::parse(test_support::read_file(path), nullptr, false);
}

// The hook command of the settings' first ("shell") or second ("mcp") entry.
inline std::string hook_command_of(const nlohmann::json& settings, std::size_t entry) {
  return settings.at("hooks").at("PreToolUse").at(entry).at("hooks").at(0).at("command");
}

struct HookRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh with `input` on standard input.
inline HookRun run_hook(const std::string& command, std::string_view input) {
  test_support::TempDir dir("bv-tool-hook-input");
  const std::filesystem::path input_file = dir.file("input.json");
  test_support::write_file(input_file, input);
  const core::child_process::Command run{.program = "/bin/sh",
                                         .args = {"-c", command + " < \"$0\"", input_file}};
  auto outcome = core::child_process::run(run, {.time_limit = std::chrono::seconds(60)});
  HookRun got;
  if (!outcome.has_value()) {
    ADD_FAILURE() << "cannot start /bin/sh: " << outcome.error().text;
    return got;
  }
  EXPECT_FALSE(outcome->timed_out);
  got.status = outcome->exit.code.value_or(-1);
  got.out = std::move(outcome->out);
  got.err = std::move(outcome->err);
  return got;
}

}  // namespace safety_test
