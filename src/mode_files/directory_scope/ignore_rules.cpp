/*
 * Turns the text of an ignore file into an ordered list of rules and tests paths against them.
 * Loading reads the file whole within a byte budget, and compiling keeps the lines that form a
 * rule, in file order. Matching goes through that order backwards, so its first hit is the last
 * rule written. Both match methods share one loop and differ in how the path is made relative
 * beforehand.
 */
#include "mode_files/directory_scope/ignore_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/unique_fd.h"
#include "core/utf8.h"
#include "mode_files/directory_scope/detail/path_components.h"
#include "mode_files/directory_scope/detail/wildmatch.h"

namespace mode_files::directory_scope {
namespace {

// Trailing spaces go unless the last one is escaped with "\".
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    std::size_t backslashes = 0;
    for (std::size_t i = end - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

}  // namespace

std::optional<IgnoreRule> compile_rule(std::string_view line) {
  // The length is taken before trimming, so trailing spaces count towards the limit.
  if (line.empty() || line.front() == '#' || line.size() > max_pattern_bytes) return std::nullopt;
  line = trim_trailing_spaces(line);
  if (line.empty()) return std::nullopt;
  IgnoreRule rule;
  rule.pattern = std::string(line);
  std::string_view glob = line;
  // A pattern starting with "\!" is not negated here, and its backslash stays in the glob as an
  // escape.
  if (glob.front() == '!') {
    rule.negated = true;
    glob.remove_prefix(1);
  }
  if (!glob.empty() && glob.back() == '/') {
    rule.directory_only = true;
    glob.remove_suffix(1);
  }
  if (glob.empty()) return std::nullopt;
  // Tested after the trailing slash is gone, so "build/" becomes a name-only rule "build", while
  // "/build/" is still anchored.
  if (glob.find('/') == std::string_view::npos) {
    rule.name_only = true;
  } else if (glob.front() == '/') {
    glob.remove_prefix(1);
    // Reached by "//", whose two slashes are taken off one at each end.
    if (glob.empty()) return std::nullopt;
  }
  if (!detail::glob_is_valid(glob)) return std::nullopt;
  rule.glob = std::string(glob);
  return rule;
}

IgnoreFile IgnoreFile::compile(std::filesystem::path rule_root, std::string_view content) {
  IgnoreFile file;
  file.rule_root_ = std::move(rule_root);
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find('\n', at);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (core::utf8::is_valid(line)) {
      if (auto rule = compile_rule(line)) file.rules_.push_back(std::move(*rule));
    }
    // On a last line without a line feed this lands one past the size, which ends the loop.
    at = end + 1;
  }
  return file;
}

Decision IgnoreFile::matched_relative(std::string_view relative, bool is_dir) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // With "*.log" followed by "!keep.log", keep.log meets the negated rule first and is
  // whitelisted; in the opposite order it is ignored.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->directory_only && !is_dir) continue;
    if (detail::glob_matches(rule->glob, rule->name_only ? name : relative)) {
      return rule->negated ? Decision::whitelisted : Decision::ignored;
    }
  }
  return Decision::none;
}

Decision IgnoreFile::matched(std::string_view path, bool is_dir) const {
  std::string relative(path);
  if (std::string_view(relative).starts_with("./")) relative.erase(0, 2);
  // Judged after "./" is removed, so "./a.txt" counts as a bare name too.
  const bool bare_name = relative.find('/') == std::string::npos;
  if (rule_root_ != "." && !bare_name) {
    // With rule root /w/sub, "/w/sub/a/b" becomes "a/b"; a path outside the rule root is matched
    // as it stands.
    if (auto rest = detail::relative_components(rule_root_.native(), relative)) {
      std::string joined;
      for (const auto part : *rest) {
        if (!joined.empty()) joined += '/';
        joined += part;
      }
      relative = std::move(joined);
    }
  }
  return matched_relative(relative, is_dir);
}

std::shared_ptr<const IgnoreFile> load_ignore_file(const std::filesystem::path& directory,
                                                   std::string_view file_name) {
  return load_ignore_file_at(AT_FDCWD, directory, file_name);
}

std::shared_ptr<const IgnoreFile> load_ignore_file_at(int dir_fd,
                                                      const std::filesystem::path& directory,
                                                      std::string_view file_name) {
  const std::string name =
      dir_fd == AT_FDCWD ? (directory / file_name).native() : std::string(file_name);
  // Opened without waiting, so a named pipe of that name cannot hold the walk.
  const core::UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) return nullptr;
  struct stat info {};
  // Asking the open descriptor rather than the name ties the type and size to the very file that
  // is read below.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > max_ignore_file_bytes) {
    return nullptr;
  }
  std::string content;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Text read so far is dropped, so a failed read never leaves a partial rule set in force.
      return nullptr;
    }
    if (n == 0) break;
    // A file that grew past the budget while read is refused as well.
    if (content.size() + static_cast<std::size_t>(n) > max_ignore_file_bytes) return nullptr;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return std::make_shared<const IgnoreFile>(IgnoreFile::compile(directory, content));
}

}  // namespace mode_files::directory_scope
