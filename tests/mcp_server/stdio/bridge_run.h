// The stdio bridge run for a test, spoken to through pipes as a client would:
// either in this process (mcp_server::stdio::proxy on a thread of its own, with
// the test's environment and launcher) or as the built executable started with
// "--mcp-stdio". Lines are read with a generous deadline; a line that does not
// come fails the test instead of hanging it.
#pragma once
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "core/env.h"
#include "mcp_server/stdio/connect_options.h"

namespace stdio_test {

class BridgeRun {
 public:
  struct End {
    int code = -1;
    std::string rest;         // output not read before the end
    std::string diagnostics;  // standard error
  };

  // In this process.
  BridgeRun(const core::env::FakeEnv& env, mcp_server::stdio::ConnectOptions options = {});
  // The executable at `program` with "--mcp-stdio" and exactly `env` ("NAME=value").
  BridgeRun(const std::filesystem::path& program, std::vector<std::string> env);
  ~BridgeRun();
  BridgeRun(const BridgeRun&) = delete;
  BridgeRun& operator=(const BridgeRun&) = delete;

  // Writes `line` and a line feed to the bridge's input.
  void send(std::string_view line);
  // The next output line without its line feed; empty, with a test failure, when
  // none comes within the deadline or the output ends.
  std::string next_line();
  // Ends the input and waits for the bridge to end.
  End finish();

 private:
  std::string read_all(int fd);

  int input_fd_ = -1;    // the bridge's input, our end
  int output_fd_ = -1;   // the bridge's output, our end
  std::string pending_;  // output read but not handed out
  std::optional<End> end_;

  // In this process:
  core::env::FakeEnv env_;
  mcp_server::stdio::ConnectOptions options_;
  std::ostringstream err_;
  int code_ = -1;
  std::thread thread_;
  // As a program:
  std::optional<core::child_process::Child> child_;
  int error_fd_ = -1;
};

}  // namespace stdio_test
