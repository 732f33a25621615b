/*
 * Works out the agents' store folders from an environment and compares chat folders as text.
 * for_user() gathers the real environment and the work folder and passes both to for_env(). Folder
 * comparisons go through folder_key(), so both sides get the same treatment.
 */
#include "lumivar/sessions/stores.h"

#include <utility>

#include "core/paths.h"
#include "core/utf8.h"
#include "lumivar/term/work_dir.h"
#include "lumivar/tool/connector.h"

namespace lumivar::sessions {
namespace fs = std::filesystem;

Stores Stores::for_user() {
  std::optional<fs::path> work;
  // A failed lookup leaves `work` empty, and excludes() then answers false for every folder.
  if (Result<fs::path> dir = term::work_dir(); dir.has_value()) work = std::move(*dir);
  return for_env(core::env::system_env(), std::move(work));
}

Stores Stores::for_env(const core::env::Env& env, std::optional<fs::path> work_dir) {
  // Without a home folder the paths come out relative, as the agents' own
  // lookups would.
  const fs::path home = core::paths::home_dir(env).value_or(fs::path());
  Stores stores;
  const std::optional<std::string> claude_config = env.get("CLAUDE_CONFIG_DIR");
  stores.claude_projects =
      (claude_config ? fs::path(*claude_config) : home / ".claude") / "projects";
  stores.codex_home = tool::codex_home(env);
  const std::optional<std::string> pi_sessions = env.get("PI_CODING_AGENT_SESSION_DIR");
  stores.pi_sessions = pi_sessions ? fs::path(*pi_sessions) : home / ".pi" / "agent" / "sessions";
  stores.work_dir = std::move(work_dir);
  return stores;
}

bool Stores::excludes(std::string_view folder) const {
  if (!work_dir) return false;
  const std::string work = folder_key(core::utf8::to_valid(work_dir->native()));
  const std::string key = folder_key(folder);
  if (key == work) return true;
  // The "/" test keeps siblings out: with the key "/a/work", "/a/work/x" is inside and
  // "/a/workshop" is not. The size test comes first to keep the index in range.
  return key.size() > work.size() && key.starts_with(work) && key[work.size()] == '/';
}

std::string folder_key(std::string_view folder) {
  std::string key(core::utf8::trim_white_space(core::utf8::to_valid(folder)));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  // The longer prefix goes first because it also begins with "//?/": "//?/UNC/srv/x" must become
  // "//srv/x", not "UNC/srv/x".
  if (key.starts_with("//?/UNC/")) {
    key.replace(0, 8, "//");
  } else if (key.starts_with("//?/")) {
    key.erase(0, 4);
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

bool same_folder(std::string_view a, std::string_view b) { return folder_key(a) == folder_key(b); }

}  // namespace lumivar::sessions
