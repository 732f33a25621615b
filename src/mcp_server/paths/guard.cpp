#include "mcp_server/paths/guard.h"

#include <optional>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "core/utf8.h"
#include "mcp_server/paths/credentials.h"
#include "mcp_server/paths/protected_roots.h"

namespace mcp_server::paths {
namespace fs = std::filesystem;
namespace {

// `text` without Unicode White_Space at either end; bytes that are not UTF-8
// are kept (they are no white space).
std::string_view trim(std::string_view text) {
  text = core::utf8::trim_start_white_space(text);
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = core::utf8::white_space_at(text.substr(at));
    if (space > 0) {
      at += space;
      continue;
    }
    ++at;
    end = at;
  }
  return text.substr(0, end);
}

bool is_home(const fs::path& canonical, const core::env::Env& env) {
  const std::optional<fs::path> home = core::paths::home_dir(env);
  if (!home) return false;
  std::error_code ec;
  const fs::path canonical_home = fs::canonical(*home, ec);
  return !ec && canonical == canonical_home;
}

}  // namespace

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

Result<fs::path> check(std::string_view path, Want want, const core::env::Env& env) {
  const std::string_view trimmed = trim(path);
  if (trimmed.empty()) return error(std::string(empty_text));
  if (!trimmed.starts_with('/')) return error(std::string(not_absolute_text));

  std::error_code ec;
  const fs::path canonical = fs::canonical(fs::path(trimmed), ec);
  if (ec) return error(std::string(missing_text));

  const fs::file_status status = fs::status(canonical, ec);
  if (want == Want::folder && (ec || status.type() != fs::file_type::directory))
    return error(std::string(not_folder_text));
  if (want == Want::file && (ec || status.type() != fs::file_type::regular))
    return error(std::string(not_file_text));

  if (!canonical.has_relative_path() || is_home(canonical, env))
    return error(std::string(too_broad_text));
  if (holds_credentials(canonical)) return error(std::string(credentials_text));
  for (const fs::path& root : protected_roots(env)) {
    if (is_within(canonical, root) || is_within(root, canonical))
      return error(std::string(protected_text));
  }
  return canonical;
}

}  // namespace mcp_server::paths
