// libFuzzer target for ignore files: the input is an ignore file's text, a NUL,
// then paths one a line. Properties, beside running clean under the sanitizers:
// every compiled rule keeps the line budget and a glob that reads as valid; a
// glob made of a text's characters, each escaped, matches exactly that text;
// "**" matches every text and "*" every text without a "/"; a file without
// directory-only rules decides the same for a path whether or not it is a
// directory; the decision of a bare name is the same by either entry point;
// and a path's parts relative to a root exist exactly when it lies under it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mode_files/directory_scope/detail/path_components.h"
#include "mode_files/directory_scope/detail/wildmatch.h"
#include "mode_files/directory_scope/ignore_rules.h"

namespace {

namespace ds = mode_files::directory_scope;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

void check_path(const ds::IgnoreFile& file, bool has_directory_rules, std::string_view path) {
  if (!ds::detail::glob_matches(escaped(path), path)) finding("escaped text does not match", path);
  if (!ds::detail::glob_matches("**", path)) finding("** does not match", path);
  if (ds::detail::glob_matches("*", path) != (path.find('/') == std::string_view::npos)) {
    finding("* and slashes disagree", path);
  }
  const ds::Decision as_file = file.matched_relative(path, false);
  const ds::Decision as_dir = file.matched_relative(path, true);
  if (!has_directory_rules && as_file != as_dir) finding("directory flag changed the answer", path);
  if (path.find('/') == std::string_view::npos && !path.starts_with("./") &&
      file.matched(path, false) != as_file) {
    finding("bare name decided twice differently", path);
  }
  const std::string_view root = "/r/a";
  const bool under = ds::detail::is_under(root, path);
  if (ds::detail::relative_components(root, path).has_value() != under) {
    finding("relative parts and is_under disagree", path);
  }
  (void)ds::detail::parent_of(path);
  (void)ds::detail::file_name_of(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view content = input.substr(0, split);
  const std::string_view paths =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const ds::IgnoreFile file = ds::IgnoreFile::compile("/r/a", content);
  bool has_directory_rules = false;
  for (const ds::IgnoreRule& rule : file.rules()) {
    if (rule.pattern.size() > ds::max_pattern_bytes) finding("rule over the budget", content);
    if (!ds::detail::glob_is_valid(rule.glob)) finding("invalid glob kept", rule.pattern);
    if (rule.glob.empty()) finding("empty glob kept", rule.pattern);
    has_directory_rules = has_directory_rules || rule.directory_only;
  }
  for (const std::string_view line : lines_of(content)) (void)ds::compile_rule(line);
  for (const std::string_view path : lines_of(paths)) check_path(file, has_directory_rules, path);
  // The rules matched against their own patterns, a text that exercises them.
  for (const ds::IgnoreRule& rule : file.rules()) {
    (void)file.matched_relative(rule.glob, false);
    (void)ds::detail::glob_matches(rule.glob, rule.glob);
  }
  return 0;
}
