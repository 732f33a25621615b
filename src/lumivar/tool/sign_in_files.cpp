// What the agent programs keep about their own sign-in (files in their own
// folders) and the provider variables they read, as sign_in() looks at them.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "lumivar/tool/sign_in.h"

namespace lumivar::tool {

namespace {

namespace fs = std::filesystem;

// The file as text: absent when missing, unreadable, not a regular file (a
// named pipe must not hold a status check) or not valid UTF-8.
std::optional<std::string> agent_file_text(const fs::path& path) {
  auto bytes = core::whole_file::read(path, {.regular_only = true});
  if (!bytes.has_value() || !core::utf8::is_valid(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Whether the file exists with more than 2 bytes (an empty JSON object or
// array is no sign-in).
bool holds_more_than_two_bytes(const fs::path& path) {
  std::error_code ignored;
  const std::uintmax_t size = fs::file_size(path, ignored);
  return !ignored && size > 2;
}

// The variable's value trimmed, when it is valid text that is not blank.
std::optional<std::string> trimmed_variable(const core::env::Env& env, std::string_view name) {
  const std::optional<std::string> value = env.get(name);
  if (!value || !core::utf8::is_valid(*value)) return std::nullopt;
  const std::string_view trimmed = core::utf8::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Codex's "OPENAI_API_KEY" member of auth.json, trimmed, when it is a string
// that is not blank.
std::optional<std::string> codex_file_key(const core::env::Env& env) {
  const std::optional<std::string> text = agent_file_text(codex_home(env) / "auth.json");
  if (!text) return std::nullopt;
  Result<core::json::Document> document = core::json::parse(*text);
  if (!document.has_value()) return std::nullopt;
  const std::optional<core::json::Value> member = document->root().find("OPENAI_API_KEY");
  if (!member || member->kind() != core::json::Kind::string) return std::nullopt;
  const std::string_view trimmed = core::utf8::trim_white_space(member->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The modification time in Unix milliseconds, when it can be read and is not
// before 1970.
std::optional<std::int64_t> modified_millis(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::int64_t>(info.st_mtim.tv_nsec / 1'000'000);
}

// Set to a value of at least one byte (nothing is trimmed).
bool is_set_non_empty(const core::env::Env& env, std::string_view name) {
  const std::optional<std::string> value = env.get(name);
  return value.has_value() && !value->empty();
}

}  // namespace

bool key_variable_set(Connector connector, const core::env::Env& env) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return is_set_non_empty(env, "ANTHROPIC_API_KEY");
    case ConnectorKind::codex:
      return is_set_non_empty(env, "OPENAI_API_KEY") || is_set_non_empty(env, "CODEX_API_KEY");
    case ConnectorKind::pi:
      return is_set_non_empty(env, "ANTHROPIC_API_KEY") ||
             is_set_non_empty(env, "OPENAI_API_KEY") || is_set_non_empty(env, "GEMINI_API_KEY");
  }
  return false;
}

std::int64_t login_stamp(Connector connector) {
  return login_stamp(connector, core::env::system_env());
}

std::int64_t login_stamp(Connector connector, const core::env::Env& env) {
  std::vector<fs::path> files;
  switch (connector.kind) {
    case ConnectorKind::claude: {
      ClaudeDirs dirs = claude_dirs(env);
      files = {std::move(dirs.credentials), std::move(dirs.account)};
      break;
    }
    case ConnectorKind::codex:
      files = {codex_home(env) / "auth.json"};
      break;
    case ConnectorKind::pi:
      files = {pi_dir(env) / "auth.json"};
      break;
  }
  std::int64_t latest = 0;
  for (const fs::path& file : files) {
    if (const std::optional<std::int64_t> ms = modified_millis(file))
      latest = std::max(latest, *ms);
  }
  return latest;
}

bool saved_login(Connector connector) { return saved_login(connector, core::env::system_env()); }

bool saved_login(Connector connector, const core::env::Env& env) {
  switch (connector.kind) {
    case ConnectorKind::codex:
      return holds_more_than_two_bytes(codex_home(env) / "auth.json");
    case ConnectorKind::pi:
      return holds_more_than_two_bytes(pi_dir(env) / "auth.json");
    case ConnectorKind::claude: {
      const ClaudeDirs dirs = claude_dirs(env);
      if (holds_more_than_two_bytes(dirs.credentials)) return true;
      const std::optional<std::string> account = agent_file_text(dirs.account);
      return account.has_value() && account->find("\"oauthAccount\"") != std::string::npos;
    }
  }
  return false;
}

std::optional<std::string> saved_key(Connector connector) {
  return saved_key(connector, core::env::system_env());
}

std::optional<std::string> saved_key(Connector connector, const core::env::Env& env) {
  switch (connector.kind) {
    case ConnectorKind::claude:
      return trimmed_variable(env, "ANTHROPIC_API_KEY");
    case ConnectorKind::codex:
      if (std::optional<std::string> key = codex_file_key(env)) return key;
      if (std::optional<std::string> key = trimmed_variable(env, "OPENAI_API_KEY")) return key;
      return trimmed_variable(env, "CODEX_API_KEY");
    case ConnectorKind::pi:
      return std::nullopt;
  }
  return std::nullopt;
}

bool custom_endpoint(Connector connector) {
  return custom_endpoint(connector, core::env::system_env());
}

bool custom_endpoint(Connector connector, const core::env::Env& env) {
  switch (connector.kind) {
    case ConnectorKind::pi:
      return true;
    case ConnectorKind::codex: {
      if (is_set_non_empty(env, "OPENAI_BASE_URL")) return true;
      const std::optional<std::string> config = agent_file_text(codex_home(env) / "config.toml");
      return config.has_value() && (config->find("base_url") != std::string::npos ||
                                    config->find("model_provider") != std::string::npos);
    }
    case ConnectorKind::claude:
      return is_set_non_empty(env, "ANTHROPIC_BASE_URL") ||
             is_set_non_empty(env, "CLAUDE_CODE_USE_BEDROCK") ||
             is_set_non_empty(env, "CLAUDE_CODE_USE_VERTEX");
  }
  return false;
}

}  // namespace lumivar::tool
