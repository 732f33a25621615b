/*
 * Classifies a folder by marker files first, then by manifest contents and last by running git.
 * The first match returns, so the costlier tests run only when the earlier ones have failed.
 */
#include "mode_files/monorepo_monitor/directory_kind.h"

#include <sys/stat.h>

#include <array>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "mode_files/monorepo_monitor/git.h"

namespace mode_files::monorepo_monitor {
namespace {

// The order is the precedence: a folder with both "pnpm-workspace.yaml" and "turbo.json" is
// "pnpm".
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMarkerFiles = {{
    {"pnpm-workspace.yaml", "pnpm"},
    {"turbo.json", "turborepo"},
    {"nx.json", "nx"},
    {"lerna.json", "lerna"},
    {"rush.json", "rush"},
    {"go.work", "go-workspace"},
}};

// stat() follows symbolic links, so a link to a regular file counts, while a directory named
// "nx.json" does not.
bool holds_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A missing file, one that is not regular and invalid UTF-8 all give nullopt, which the callers
// take as "not this kind".
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto content = core::whole_file::read(path, {.regular_only = true});
  if (!content || !core::utf8::is_valid(*content)) return std::nullopt;
  return std::move(*content);
}

bool is_javascript_workspace(const std::filesystem::path& folder) {
  const auto text = read_text(folder / "package.json");
  if (!text) return false;
  const Result<core::json::Document> document = core::json::parse(*text);
  // Only the presence of the key counts; its value is not examined.
  return document.has_value() && document->root().find("workspaces").has_value();
}

bool is_cargo_workspace(const std::filesystem::path& folder) {
  const auto text = read_text(folder / "Cargo.toml");
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    // The last line may lack a newline, so both steps are clamped to the size. For "[a]\n[b]" the
    // first pass drops 4 bytes, and the second finds no newline and drops the remaining 3.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Compares the whole trimmed line, so "[workspace.dependencies]" does not match.
    if (core::utf8::trim_white_space(line) == "[workspace]") return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

}  // namespace

std::string directory_kind(const std::filesystem::path& folder) {
  for (const auto& [file, kind] : kMarkerFiles) {
    if (holds_regular_file(folder / file)) return std::string(kind);
  }
  if (is_javascript_workspace(folder)) return "javascript-workspace";
  if (is_cargo_workspace(folder)) return "cargo-workspace";
  if (git_available() && git_output(folder, {"rev-parse", "--is-inside-work-tree"}) == "true") {
    return "git-repository";
  }
  return "directory";
}

}  // namespace mode_files::monorepo_monitor
