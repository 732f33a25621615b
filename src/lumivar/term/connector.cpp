#include "lumivar/term/connector.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/text_case.h"
#include "core/utf8.h"
#include "lumivar/term/shell.h"

namespace lumivar::tool {

namespace {

struct TestPath {
  std::mutex mutex;
  std::string value;  // guarded by mutex; empty: none
};

// Never destroyed (the help warm-up thread may look a program up at exit).
TestPath& test_path() {
  static TestPath* p = new TestPath;
  return *p;
}

// The last component of `path` without its last extension: "node" for
// "/usr/bin/node", "claude" for "claude.exe", ".hidden" for ".hidden". Trailing
// slashes and "." components are not components; none for "", "/" and "..".
std::optional<std::string_view> file_stem(std::string_view path) {
  for (;;) {
    if (path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool stem_is(std::string_view path, std::string_view program) {
  const std::optional<std::string_view> stem = file_stem(path);
  return stem && core::text::equal_ignoring_ascii_case(*stem, program);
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

std::string_view package_text(Connector connector) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return "@anthropic-ai/claude-code";
    case ConnectorKind::codex:
      return "@openai/codex";
    case ConnectorKind::pi:
      return "pi-coding-agent";
  }
  return "@anthropic-ai/claude-code";
}

bool is(Connector connector, std::string_view name, std::span<const std::string> arguments) {
  // Installed with npm, an agent often runs as node with the package's script
  // as an argument, written with backslashes and any letter case on some
  // systems.
  const std::string_view package = package_text(connector);
  for (const std::string& argument : arguments) {
    std::string slashed = argument;
    std::ranges::replace(slashed, '\\', '/');
    if (core::text::to_lower(slashed).find(package) != std::string::npos) return true;
  }
  const std::string_view program = program_name(connector);
  if (stem_is(core::utf8::to_valid(name), program)) return true;
  return !arguments.empty() && stem_is(arguments.front(), program);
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
