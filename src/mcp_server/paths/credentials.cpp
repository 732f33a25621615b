#include "mcp_server/paths/credentials.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_case.h"
#include "core/utf8.h"

namespace mcp_server::paths {
namespace {

// Any component of the path.
constexpr std::array<std::string_view, 15> folder_names{
    ".ssh", ".aws", ".gpg", ".kube", ".gnupg", ".azure", ".docker", ".gcloud", "keychains",
    ".1password", "credentials", ".password-store",
    // Browser profiles (saved logins, cookies) and cloud command-line tools
    // whose folders hold tokens and keys.
    ".mozilla", ".oci", ".terraform.d"};

// Searched anywhere in the comparison text, so every folder whose name begins
// with "gcloud" directly inside a ".config" folder matches.
constexpr std::string_view gcloud_fragment = "\\.config\\gcloud";

// Components that follow one another somewhere in the path: browser profiles
// and tool tokens that live in folders of ordinary names, and a project's git
// configuration, whose remotes may carry a user and a token in their address.
constexpr std::array<std::string_view, 2> git_config{".git", "config"};
constexpr std::array<std::string_view, 2> chrome{".config", "google-chrome"};
constexpr std::array<std::string_view, 2> chromium{".config", "chromium"};
constexpr std::array<std::string_view, 2> brave{".config", "bravesoftware"};
constexpr std::array<std::string_view, 2> edge{".config", "microsoft-edge"};
constexpr std::array<std::string_view, 2> vivaldi{".config", "vivaldi"};
constexpr std::array<std::string_view, 2> opera{".config", "opera"};
constexpr std::array<std::string_view, 2> snap_firefox{"snap", "firefox"};
constexpr std::array<std::string_view, 2> snap_chromium{"snap", "chromium"};
constexpr std::array<std::string_view, 3> flatpak_firefox{".var", "app", "org.mozilla.firefox"};
constexpr std::array<std::string_view, 3> flatpak_chrome{".var", "app", "com.google.chrome"};
constexpr std::array<std::string_view, 3> flatpak_chromium{".var", "app", "org.chromium.chromium"};
constexpr std::array<std::string_view, 2> github_cli{".config", "gh"};
constexpr std::array<std::string_view, 2> digitalocean_cli{".config", "doctl"};
constexpr std::array<std::span<const std::string_view>, 14> sequences{
    git_config, chrome,          chromium,      brave,           edge,           vivaldi,
    opera,      snap_firefox,    snap_chromium, flatpak_firefox, flatpak_chrome, flatpak_chromium,
    github_cli, digitalocean_cli};

// The last component only.
constexpr std::array<std::string_view, 30> file_names{
    ".env", ".netrc", ".npmrc", ".pypirc", "id_rsa", "id_dsa", "id_ecdsa", "id_ed25519",
    "credentials", "known_hosts", "authorized_keys", "credentials.json",
    // Shell and database histories (commands typed with passwords and tokens
    // in them) that history_suffix does not cover.
    ".history", ".histfile", ".zhistory", "fish_history", ".dbshell",
    // Database and git passwords, X session cookies, vault and cloud tokens.
    ".pgpass", ".my.cnf", ".git-credentials", ".gitcookies", ".xauthority", "xauthority",
    ".iceauthority", ".vault-token", ".boto", ".s3cfg", ".databrickscfg",
    "application_default_credentials.json", "credentials.tfrc.json"};

constexpr std::array<std::string_view, 2> name_prefixes{".env.", "id_rsa"};

// A name that begins with a dot and ends so is a shell's, a database client's
// or an interpreter's history: ".bash_history", ".psql_history",
// ".mysql_history", ".sqlite_history", ".python_history" ...
constexpr std::string_view history_suffix = "_history";

constexpr std::array<std::string_view, 8> extensions{"pem", "key", "p12",  "pfx",
                                                     "jks", "ppk", "kdbx", "keystore"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Whether `sequence` occurs as consecutive components.
bool has_sequence(std::span<const std::string_view> components,
                  std::span<const std::string_view> sequence) {
  return std::ranges::search(components, sequence).begin() != components.end();
}

}  // namespace

bool holds_credentials(const std::filesystem::path& canonical) {
  // The comparison text: lossy UTF-8, lower case, every "/" a backslash.
  std::string text = core::text::to_lower(core::utf8::to_valid(canonical.native()));
  std::replace(text.begin(), text.end(), '/', '\\');

  std::vector<std::string_view> components;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view piece = rest.substr(0, cut);
    if (!piece.empty()) components.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::string_view name = components.empty() ? std::string_view() : components.back();

  for (const std::string_view component : components) {
    if (listed(folder_names, component)) return true;
  }
  if (text.find(gcloud_fragment) != std::string::npos) return true;
  for (const std::span<const std::string_view> sequence : sequences) {
    if (has_sequence(components, sequence)) return true;
  }
  if (listed(file_names, name)) return true;
  // A project's git folder itself: connecting it hands over its configuration.
  if (name == git_config.front()) return true;
  for (const std::string_view prefix : name_prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  if (name.starts_with('.') && name.ends_with(history_suffix)) return true;
  // The text after the last dot; a name that begins with its only dot (".pem")
  // has the rest of the name as its extension.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    if (listed(extensions, name.substr(dot + 1))) return true;
  }
  return false;
}

}  // namespace mcp_server::paths
