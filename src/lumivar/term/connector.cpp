#include "lumivar/term/connector.h"

#include <mutex>
#include <optional>

#include "core/utf8.h"
#include "lumivar/term/shell.h"

namespace lumivar::tool {

namespace {

struct TestPath {
  std::mutex mutex;
  std::string value;  // guarded by mutex; empty: none
};

TestPath& test_path() {
  static TestPath p;
  return p;
}

}  // namespace

std::string_view program_name(Connector connector) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return "claude";
    case ConnectorKind::codex:
      return "codex";
    case ConnectorKind::pi:
      return "pi";
  }
  return "claude";
}

std::string_view display_name(Connector connector) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return "Claude Code";
    case ConnectorKind::codex:
      return "Codex";
    case ConnectorKind::pi:
      return "Pi";
  }
  return "Claude Code";
}

Result<std::string> resolve(Connector connector) {
  std::string override_path;
  {
    TestPath& p = test_path();
    std::lock_guard lock(p.mutex);
    override_path = p.value;
  }
  const std::optional<std::filesystem::path> found =
      override_path.empty() ? shell::on_path(program_name(connector))
                            : shell::on_path(program_name(connector), override_path);
  if (!found) return error(std::string(display_name(connector)) + " isn't installed.");
  return core::utf8::to_valid(found->native());
}

void set_search_path_for_test(std::string path_value) {
  TestPath& p = test_path();
  std::lock_guard lock(p.mutex);
  p.value = std::move(path_value);
}

}  // namespace lumivar::tool
