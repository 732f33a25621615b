// Stand-in agent programs for tests: small shell scripts written into a private
// folder that the tests put on the agent PATH in place of the real programs.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "lumivar/tool/connector.h"
#include "support/files.h"

namespace tool_test {

inline constexpr lumivar::tool::Connector claude{lumivar::tool::ConnectorKind::claude};
inline constexpr lumivar::tool::Connector codex{lumivar::tool::ConnectorKind::codex};
inline constexpr lumivar::tool::Connector pi{lumivar::tool::ConnectorKind::pi};

// Writes an executable "#!/bin/sh" script named `name` into `folder`.
inline std::filesystem::path write_script(const std::filesystem::path& folder,
                                          std::string_view name, std::string_view body) {
  const std::filesystem::path path = folder / name;
  test_support::write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Polls `condition` until it holds or a generous bound passes.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tool_test
