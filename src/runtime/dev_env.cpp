/*
 * Finds, checks and parses one environment file, then hands its assignments to a callback. load()
 * fixes the repository root first, asks find_upwards() for a candidate and passes it to read(),
 * which checks the opened file and gives its text to parse(). Since parse() answers either the
 * complete list or an error, a file with one bad line sets nothing. Paths are compared as text, so
 * the searches put them through clean() first.
 */
#include "runtime/dev_env.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace runtime::dev_env {
namespace fs = std::filesystem;
namespace {

// Files larger than this are not environment files.
constexpr std::size_t max_file_bytes = 1 << 20;

// Normal form without a trailing separator, so parent_path() always goes up.
fs::path clean(const fs::path& path) {
  fs::path out = path.lexically_normal();
  // "/a/b/" has an empty filename and its parent is "/a/b", so this step drops only the separator.
  // The root has no filename either and must stay as it is.
  if (!out.has_filename() && out != out.root_path()) out = out.parent_path();
  return out;
}

// Looks at the entry itself, not at a link's target, so a dangling link counts as existing. A
// lookup that fails, for instance on denied access, counts as absent.
bool exists_no_throw(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

Result<std::string> parse_value(std::string_view raw) {
  const std::string_view value = trim(raw);
  if (value.empty()) return std::string();
  if (value.front() == '\'') {
    // There are no escapes in this form: the next single quote closes the value, and a '#' before
    // it is plain text.
    const auto close = value.find('\'', 1);
    if (close == std::string_view::npos) return error("unterminated single quote");
    const std::string_view rest = trim(value.substr(close + 1));
    if (!rest.empty() && rest.front() != '#') return error("text after the closing quote");
    return std::string(value.substr(1, close - 1));
  }
  if (value.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
      const char c = value[i];
      if (c == '"') {
        const std::string_view rest = trim(value.substr(i + 1));
        if (!rest.empty() && rest.front() != '#') return error("text after the closing quote");
        return out;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // Steps onto the escaped character, so \" does not end the value. A backslash as the last
      // character leaves the loop and is reported as an unterminated quote.
      if (++i == value.size()) break;
      switch (value[i]) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case '\\':
        case '"':
        case '$':
          out.push_back(value[i]);
          break;
        default:
          return error(fmt::format("unknown escape \\{}", value[i]));
      }
    }
    return error("unterminated double quote");
  }
  std::string_view bare = value;
  // The blank before '#' is required: "a#b # note" gives "a#b".
  const auto comment = bare.find(" #");
  if (comment != std::string_view::npos) bare = trim(bare.substr(0, comment));
  // Checked after the cut, so quotes within the trailing comment are accepted.
  if (bare.find_first_of("'\"") != std::string_view::npos)
    return error("quote inside a bare value");
  return std::string(bare);
}

}  // namespace

std::optional<fs::path> repository_root(const fs::path& dir) {
  for (fs::path d = clean(dir); !d.empty(); d = d.parent_path()) {
    if (exists_no_throw(d / "CMakeLists.txt") && exists_no_throw(d / ".git")) return d;
    // The file system root is its own parent, so without this an absolute path would loop forever.
    // A relative path ends at the empty path instead.
    if (d == d.parent_path()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> find_upwards(const fs::path& start, const fs::path& root,
                                     std::string_view name) {
  const fs::path from = clean(start);
  const fs::path top = clean(root);
  // `from` must be `top` or below it.
  const fs::path relative = from.lexically_relative(top);
  // With top "/r", "/r/a" gives "a" and "/r" gives ".", which both pass; "/x" gives "../x" and is
  // turned away. The result is empty when no relative form exists, as between an absolute and a
  // relative path.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  for (fs::path d = from;; d = d.parent_path()) {
    const fs::path candidate = d / name;
    if (exists_no_throw(candidate)) return candidate;
    // Tested after the lookup, so `top` itself is still searched.
    if (d == top || d == d.parent_path()) break;
  }
  return std::nullopt;
}

Result<Variables> parse(std::string_view text) {
  Variables out;
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a line feed this becomes size + 1, which ends the loop.
    start = end + 1;
    // Counted before blank and comment lines are skipped, so errors give the line's real position
    // in the file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = trim(line.substr(7));
    // The first '=' splits the line; later ones belong to the value, so "A=b=c" gives "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      return error(fmt::format("line {}: no '=' in the line", line_number));
    }
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty() || !is_key_start(key.front()) ||
        !std::ranges::all_of(key, [](char c) { return is_key_char(c); })) {
      return error(fmt::format("line {}: invalid variable name", line_number));
    }
    Result<std::string> value = parse_value(line.substr(equals + 1));
    if (!value.has_value()) return error(fmt::format("line {}: {}", line_number, value.error()));
    out.emplace_back(std::string(key), std::move(*value));
  }
  return out;
}

Result<Variables> read(const fs::path& file, uid_t owner) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link. O_NONBLOCK
  // keeps a FIFO without a writer from hanging start-up before the type check below.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return error(std::strerror(errno));
  struct stat st {};
  // The checks use the open descriptor, not the path, so they describe the same file that is read
  // afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return error("not a regular file");
  }
  if (st.st_uid != owner) {
    ::close(fd);
    return error("owned by another user");
  }
  if (static_cast<std::size_t>(st.st_size) > max_file_bytes) {
    ::close(fd);
    return error("too large");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return error(std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file can grow after fstat(), so the limit is enforced again on the bytes really read.
    if (text.size() > max_file_bytes) {
      ::close(fd);
      return error("too large");
    }
  }
  ::close(fd);
  return parse(text);
}

std::optional<fs::path> load(const Options& options) {
  const std::optional<fs::path> root = repository_root(options.working_dir);
  if (!root) return std::nullopt;
  // "../.env" joined to the working directory and each ancestor: the search
  // starts with the parent folder's file. The working directory being the root
  // itself leaves no parent inside the repository.
  const auto try_load = [&](const std::optional<fs::path>& file) -> bool {
    if (!file) return false;
    Result<Variables> vars = read(*file, options.owner.value_or(::geteuid()));
    if (!vars.has_value()) return false;
    for (const auto& [name, value] : *vars) {
      // Asked anew for each assignment: if set() changes what `env` reports, the first of two
      // equal names wins.
      if (options.env->get(name).has_value()) continue;
      options.set(name, value);
    }
    return true;
  };
  std::optional<fs::path> parent_file;
  const fs::path dir = clean(options.working_dir);
  if (dir != clean(*root) && dir.has_parent_path()) {
    parent_file = find_upwards(dir.parent_path(), *root, ".env");
  }
  if (try_load(parent_file)) return parent_file;
  // Also reached when the parent's file was found but refused. Without a ".env" in the working
  // directory, this search can arrive at that same file again.
  const std::optional<fs::path> own_file = find_upwards(dir, *root, ".env");
  if (try_load(own_file)) return own_file;
  return std::nullopt;
}

}  // namespace runtime::dev_env
