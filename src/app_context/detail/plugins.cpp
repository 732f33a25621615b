// Every plugin setting and URL scope lives in this file.
#include "app_context/detail/plugins.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace app_context::detail {

PluginSettings plugin_settings() {
  using nlohmann::json;
  PluginSettings settings;
  // Links with the application's own scheme reach the running instance.
  settings.emplace("deep-link", json{{"protocols", json::array({"brisvale"})}});
  // No database is opened when the plugin starts.
  settings.emplace("sql", json{{"preload", json::array()}});
  // The public key is a setting kept empty here; the update component adds the
  // endpoint it computes itself.
  settings.emplace("updater", json{{"pubkey", ""}, {"windows", json{{"installMode", "quiet"}}}});
  return settings;
}

UrlScope fetch_scope() {
  return {{
      "https://api.brisvale.io/**",        // the back end, production
      "https://api.brisvale.app/**",       // the back end under the second domain
      "https://api.dev.brisvale.io/**",    // the back end, development
      "https://www.googleapis.com/**",     // Google Calendar and the other Google APIs
      "https://oauth2.googleapis.com/**",  // Google OAuth 2.0 tokens
  }};
}

UrlScope opener_scope() { return {{"mailto:*", "tel:*", "http://*", "https://*"}}; }

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct ParsedUrl {
  std::string scheme;                    // lower case
  std::optional<std::string> authority;  // after "//", lower case; none without "//"
};

bool is_scheme(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::ranges::all_of(text, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Reads the scheme and the authority the way a WHATWG parser would for the URLs
// that matter here; refuses (nothing) whatever could be read two ways: control
// characters or spaces anywhere, and a backslash, which special schemes read as
// a slash.
std::optional<ParsedUrl> parse_url(std::string_view url) {
  if (std::ranges::any_of(url, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '\\';
      })) {
    return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    const std::string_view after = rest.substr(2);
    parsed.authority = lower(after.substr(0, after.find_first_of("/?#")));
  }
  return parsed;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "http" || scheme == "ws") return "80";
  return "";
}

bool matches(std::string_view pattern, const ParsedUrl& url) {
  const std::size_t colon = pattern.find(':');
  if (colon == std::string_view::npos) return false;
  if (lower(pattern.substr(0, colon)) != url.scheme) return false;
  std::string_view rest = pattern.substr(colon + 1);
  if (rest == "*" || rest == "//*") return true;
  if (!rest.starts_with("//") || !rest.ends_with("/**")) return false;
  const std::string host = lower(rest.substr(2, rest.size() - 5));
  if (!url.authority) return false;
  std::string_view authority = *url.authority;
  if (authority.find_first_of("@%[") != std::string_view::npos) return false;
  if (const std::size_t port = authority.rfind(':'); port != std::string_view::npos) {
    if (authority.substr(port + 1) != default_port(url.scheme)) return false;
    authority = authority.substr(0, port);
  }
  return !authority.empty() && authority == host;
}

}  // namespace

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  const std::optional<ParsedUrl> parsed = parse_url(url);
  if (!parsed) return false;
  return std::ranges::any_of(scope.allow,
                             [&](const std::string& pattern) { return matches(pattern, *parsed); });
}

}  // namespace app_context::detail
