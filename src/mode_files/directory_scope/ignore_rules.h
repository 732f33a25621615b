// Compiled ignore files (".gitignore", ".ignore") of a connected folder, with
// gitignore pattern semantics: "#" comments, "!" negation, a trailing "/" for
// directories only, a "/" at the start or inside anchoring the pattern to the
// file's directory (otherwise it matches a name at any depth), "*", "?", "**",
// classes and "\" escapes. The last matching rule decides; directory-only rules
// are passed over for files. A compiled file is an immutable value, shared by
// pointer between the walk and the rule caches. Pure functions apart from
// load_ignore_file, which reads the file.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mode_files::directory_scope {

// What the ignore rules say about one path.
enum class Decision { none, ignored, whitelisted };

struct IgnoreRule {
  std::string pattern;  // the line as written, without a line end
  bool negated = false;
  bool directory_only = false;
  // Internal form: the glob that is matched, and whether it is matched against
  // the last component only (a pattern with no "/" but a trailing one).
  std::string glob;
  bool name_only = false;
};

// One line of an ignore file as a rule; nothing for a blank line, a comment or a
// line that is no valid pattern.
std::optional<IgnoreRule> compile_rule(std::string_view line);

class IgnoreFile {
 public:
  // The rules of `content` (lines split at line feeds, a carriage return before
  // the line feed dropped, a UTF-8 byte-order mark at the start dropped), whose
  // paths are relative to `rule_root`. A line that is not UTF-8 is skipped.
  static IgnoreFile compile(std::filesystem::path rule_root, std::string_view content);

  const std::filesystem::path& rule_root() const { return rule_root_; }
  const std::vector<IgnoreRule>& rules() const { return rules_; }

  // What the rules say about `relative`, a "/"-separated path relative to the
  // rule root with no leading "./".
  Decision matched_relative(std::string_view relative, bool is_dir) const;

  // What the rules say about `path` in the form the per-path lookup uses: a
  // leading "./" is taken away, then, unless the path is a bare file name, the
  // rule root as a leading component prefix.
  Decision matched(std::string_view path, bool is_dir) const;

 private:
  std::filesystem::path rule_root_;
  std::vector<IgnoreRule> rules_;
};

// Budgets of a compiled file: a file above this size is treated as unreadable,
// and a line above this length is skipped like any other line that is no valid
// pattern (matching recurses once per "*" of a pattern, and no path is longer).
inline constexpr std::size_t max_ignore_file_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_pattern_bytes = 4'096;

// The compiled `directory`/`file_name` when it is a regular file (links followed)
// that can be read; nothing when it is missing, unreadable or too large.
std::shared_ptr<const IgnoreFile> load_ignore_file(const std::filesystem::path& directory,
                                                   std::string_view file_name);
// The same for `file_name` in the open directory `dir_fd`, whose path is
// `directory` (the compiled file's rule root); the name is opened relative to
// the descriptor, so `directory` may be longer than the system's path limit.
std::shared_ptr<const IgnoreFile> load_ignore_file_at(int dir_fd,
                                                      const std::filesystem::path& directory,
                                                      std::string_view file_name);

}  // namespace mode_files::directory_scope
