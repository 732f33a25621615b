// Plugin settings and the URL scopes that the HTTP and opener plugins check, as
// data, with the scope matcher.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace app_context::detail {

using PluginSettings = std::map<std::string, nlohmann::json, std::less<>>;

// One entry per configured plugin; plugins without one take their defaults.
PluginSettings plugin_settings();

// An allow list of URL patterns. Supported forms: "<scheme>:*" and
// "<scheme>://*" (any URL of that scheme), "<scheme>://<host>/**" (that host on
// the scheme's default port, any path, query or fragment).
struct UrlScope {
  std::vector<std::string> allow;
};

// The scope of each fetch command: the back end's API hosts and Google's API
// and token hosts, https only.
UrlScope fetch_scope();
// The opener plugin's global scope: mail and telephone links and web addresses.
UrlScope opener_scope();

// Whether `url` matches at least one allow pattern. Anything this matcher
// cannot read plainly (user info, an explicit non-default port, a
// percent-encoded or empty host, control characters) does not match.
bool url_in_scope(const UrlScope& scope, std::string_view url);

}  // namespace app_context::detail
