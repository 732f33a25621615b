/*
 * Judges a request by its head and extracts the bearer token from an authorization value.
 * check_head() answers the first refusal that applies, testing origin, then host, then the query,
 * or nothing when the head passes. bearer_token() and refusal_body() are separate steps that
 * check_head() does not call. No state is kept between calls, and query_of() returns a view into
 * the caller's text.
 */
#include "mcp_server/http/guard.h"

#include <array>

#include "core/json.h"

namespace mcp_server::http {
namespace {

// Entries must be in lower case, since is_secret_key() folds only the key it compares with them.
constexpr std::array<std::string_view, 5> secret_keys = {"key", "auth", "token", "api_key",
                                                         "access_token"};
constexpr std::string_view bearer_prefix = "Bearer ";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_secret_key(std::string_view key) {
  for (std::string_view secret : secret_keys) {
    // Equal lengths keep both indexes below in range and rule out partial matches: "tokens" is not
    // "token".
    if (secret.size() != key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) same = ascii_lower(key[i]) == secret[i];
    if (same) return true;
  }
  return false;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    // As unsigned values, bytes from 0x80 up lie above 0x7e and are refused on every platform,
    // whether char is signed or not.
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

bool host_allowed(std::optional<std::string_view> host) {
  if (!host.has_value() || !is_visible_ascii(*host) || host->size() != host_name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < host->size(); ++i) {
    if (ascii_lower((*host)[i]) != host_name[i]) return false;
  }
  return true;
}

std::optional<std::string_view> query_of(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  // Only the first "?" splits: "/a?b=1?c" gives "b=1?c". A target that ends in "?" gives an empty
  // query, not none.
  return target.substr(mark + 1);
}

bool query_has_secret(std::optional<std::string_view> query) {
  if (!query.has_value()) return false;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Without "=", find() gives npos and the whole piece is the key, so "a=1&token" is caught at
    // its second piece.
    if (is_secret_key(piece.substr(0, piece.find('=')))) return true;
    if (amp == std::string_view::npos) return false;
    rest.remove_prefix(amp + 1);
  }
}

std::optional<Refusal> check_head(const RequestHead& head) {
  // Presence alone refuses the request; even an empty origin value does.
  if (head.origin.has_value()) return refusals::forbidden_origin;
  if (head.host_repeated || !host_allowed(head.host)) return refusals::forbidden_host;
  if (query_has_secret(query_of(head.target))) return refusals::token_in_url;
  return std::nullopt;
}

std::optional<std::string> bearer_token(std::optional<std::string_view> authorization) {
  if (!authorization.has_value() || !is_visible_ascii(*authorization) ||
      !authorization->starts_with(bearer_prefix)) {
    return std::nullopt;
  }
  std::string_view token = authorization->substr(bearer_prefix.size());
  while (!token.empty() && is_space_or_tab(token.front())) token.remove_prefix(1);
  while (!token.empty() && is_space_or_tab(token.back())) token.remove_suffix(1);
  // When only spaces or tabs follow the prefix, this is an empty string and not nullopt.
  return std::string(token);
}

std::string refusal_body(const Refusal& refusal) {
  std::string out = "{\"error\":";
  core::json::append_string(out, refusal.code);
  out += ",\"message\":";
  core::json::append_string(out, refusal.message);
  out += '}';
  return out;
}

}  // namespace mcp_server::http
