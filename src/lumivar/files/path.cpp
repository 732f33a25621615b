#include "lumivar/files/path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/paths.h"
#include "core/utf8.h"
#include "lumivar/files/detail/ascii.h"

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// %NAME% to the variable's value, left to right; a pair whose name is empty,
// unset or not UTF-8 stays as written, and scanning goes on after it. A "%"
// without a partner, and what follows it, stays.
std::string expand_variables(std::string_view text, const core::env::Env& env) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find('%', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // A NUL or "=" can't be part of a variable's name (and a NUL would cut the
    // lookup short).
    std::optional<std::string> value;
    if (!name.empty() && name.find('\0') == std::string_view::npos &&
        name.find('=') == std::string_view::npos) {
      value = env.get(name);
    }
    if (value.has_value() && core::utf8::is_valid(*value)) {
      out.append(*value);
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

std::string expand_home(std::string text, const core::env::Env& env) {
  if (text.empty() || text.front() != '~') return text;
  if (text.size() > 1 && text[1] != '/' && text[1] != '\\') return text;
  const std::optional<fs::path> home = core::paths::home_dir(env);
  if (!home.has_value()) return text;
  return home->native() + text.substr(1);
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         detail::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

std::string cant_find(std::string_view text, int code) {
  return "Can't find '" + std::string(text) + "': " + os_error_text(code);
}

// The canonical form of `path`, or errno.
Result<fs::path> canonical(const fs::path& path, std::string_view text) {
  // A NUL byte would silently cut the path short at the system call.
  if (path.native().find('\0') != std::string::npos) return error(cant_find(text, EINVAL));
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (real == nullptr) return error(cant_find(text, errno));
  return fs::path(real.get());
}

// The components of an absolute path, without empty and "." ones.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

Result<AbsolutePath> absolute(std::string_view input) {
  return absolute(input, core::env::system_env());
}

Result<AbsolutePath> absolute(std::string_view input, const core::env::Env& env) {
  // Interface text is UTF-8; anything else is repaired before trimming.
  const std::string valid = core::utf8::to_valid(input);
  const std::string_view cleaned = trim_quotes(core::utf8::trim_white_space(valid));
  std::string text = expand_home(expand_variables(cleaned, env), env);
  if (text.empty()) return error("path is required");
  if (starts_with_ascii_ci(text, "\\\\.\\") || starts_with_ascii_ci(text, "\\\\?\\globalroot")) {
    return error("'" + text + "' is not a folder or file");
  }
  if (text.front() != '/') return error("'" + text + "' is not a full path");
  fs::path path(text);
  return AbsolutePath{std::move(path), std::move(text)};
}

Result<fs::path> resolve(std::string_view input) { return resolve(input, core::env::system_env()); }

Result<fs::path> resolve(std::string_view input, const core::env::Env& env) {
  BV_ASSIGN_OR_RETURN(const AbsolutePath made, absolute(input, env));
  return canonical(made.path, made.text);
}

Result<fs::path> resolve_item(std::string_view input) {
  return resolve_item(input, core::env::system_env());
}

Result<fs::path> resolve_item(std::string_view input, const core::env::Env& env) {
  BV_ASSIGN_OR_RETURN(const AbsolutePath made, absolute(input, env));
  const std::vector<std::string_view> parts = components(made.path.native());
  if (parts.empty() || parts.back() == "..") return canonical(made.path, made.text);
  std::string parent = "/";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) parent += '/';
    parent.append(parts[i]);
  }
  BV_ASSIGN_OR_RETURN(fs::path item, canonical(fs::path(parent), made.text));
  item /= std::string(parts.back());
  struct stat metadata {};
  if (::lstat(item.c_str(), &metadata) != 0) return error(cant_find(made.text, errno));
  return item;
}

std::string display(const fs::path& path) { return core::utf8::to_valid(path.native()); }

std::optional<std::string> file_name(const fs::path& path) {
  const std::vector<std::string_view> parts = components(path.native());
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string lower_extension(const fs::path& path) {
  const std::optional<std::string> name = file_name(path);
  if (!name.has_value()) return {};
  return core::utf8::to_valid(detail::ascii_lower(extension(*name).value_or(std::string())));
}

}  // namespace lumivar::files
