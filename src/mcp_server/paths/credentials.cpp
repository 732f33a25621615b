#include "mcp_server/paths/credentials.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_case.h"
#include "core/utf8.h"

namespace mcp_server::paths {
namespace {

constexpr std::array<std::string_view, 12> folder_names{
    ".ssh",    ".aws",    ".gpg",      ".kube",      ".gnupg",      ".azure",
    ".docker", ".gcloud", "keychains", ".1password", "credentials", ".password-store"};

// Searched anywhere in the comparison text, so every folder whose name begins
// with "gcloud" directly inside a ".config" folder matches.
constexpr std::string_view gcloud_fragment = "\\.config\\gcloud";

constexpr std::array<std::string_view, 12> file_names{
    ".env",     ".netrc",     ".npmrc",      ".pypirc",     "id_rsa",          "id_dsa",
    "id_ecdsa", "id_ed25519", "credentials", "known_hosts", "authorized_keys", "credentials.json"};

constexpr std::array<std::string_view, 2> name_prefixes{".env.", "id_rsa"};

constexpr std::array<std::string_view, 8> extensions{"pem", "key", "p12",  "pfx",
                                                     "jks", "ppk", "kdbx", "keystore"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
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
  if (listed(file_names, name)) return true;
  for (const std::string_view prefix : name_prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  // The text after the last dot; a name that begins with its only dot (".pem")
  // has the rest of the name as its extension.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
    if (listed(extensions, name.substr(dot + 1))) return true;
  }
  return false;
}

}  // namespace mcp_server::paths
