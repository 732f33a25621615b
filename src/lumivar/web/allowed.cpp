#include <array>
#include <string_view>

#include "lumivar/web/address.h"
#include "lumivar/web/url.h"

namespace lumivar::web {
namespace {

constexpr std::array<std::string_view, 5> allowed_schemes = {"http", "https", "about", "data",
                                                             "blob"};

// The host names that stand for the desktop layer's own schemes when they are
// written as http(s) addresses: the IPC channel ("ipc"), the interface
// ("brisvale-app", platform::desktop::app_scheme) and the media stream
// ("lumivar-media"). The interface's content policy names them, so a page
// served under one of them could pass for the application. Plain "localhost"
// is not among them: the desktop layer serves nothing over http there, and a
// developer's local server is an ordinary page.
constexpr std::array<std::string_view, 3> internal_hosts = {
    "ipc.localhost", "brisvale-app.localhost", "lumivar-media.localhost"};

bool is_internal_host(std::string_view host) {
  // "ipc.localhost." names the same host as "ipc.localhost".
  if (host.ends_with('.')) host.remove_suffix(1);
  for (const std::string_view internal : internal_hosts) {
    if (host == internal) return true;
  }
  return false;
}

}  // namespace

bool allowed(std::string_view url) {
  const Result<Url> parsed = parse_url(url);
  if (!parsed) return false;
  bool known_scheme = false;
  for (const std::string_view scheme : allowed_schemes)
    known_scheme = known_scheme || parsed->scheme == scheme;
  if (!known_scheme) return false;
  return parsed->host_kind == HostKind::none || !is_internal_host(parsed->host);
}

}  // namespace lumivar::web
