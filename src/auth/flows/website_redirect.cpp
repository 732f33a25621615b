/*
 * Picks the landing URL in two stages: a candidate is built from the environment or the built-in
 * website, then checked as a whole. Whichever variable it came from, it passes through the same
 * is_allowed_landing() check, which relies on host_of() to split the authority. No state is kept
 * between calls.
 */
#include "auth/flows/website_redirect.h"

#include <optional>

#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace auth::flows::oauth {
namespace {

// Compares the value with its repaired form: if to_valid() had to change anything, the bytes were
// not valid UTF-8.
std::optional<std::string> text_variable(const core::env::Env& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (!value.has_value() || core::utf8::to_valid(*value) != *value) return std::nullopt;
  return value;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The host of an authority "host" or "host:port"; nothing when the port is
// present but not a number from 1 to 65535.
std::optional<std::string_view> host_of(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host has colons of its own, so the port is looked for only after ']':
  // "[::1]:8080" gives the host "[::1]", brackets included.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (!port.empty()) {
    // Five digits at most keep `value` at 99999 or below, so it cannot overflow. "65536" passes
    // here and fails the range check; "000080" fails here.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : port) {
      if (!is_ascii_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  return host;
}

bool is_allowed_landing(std::string_view url) {
  for (const char c : url) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;  // CR, LF, any control, space
  }
  bool secure = false;
  std::string_view rest;
  if (url.starts_with("https://")) {
    secure = true;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // Only the part before the first '/', '?' or '#' is the authority, so an '@' further on in the
  // path is accepted.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  const std::optional<std::string_view> host = host_of(authority);
  if (!host.has_value()) return false;
  if (secure) return true;
  return core::text::equal_ignoring_ascii_case(*host, "localhost") || *host == "127.0.0.1";
}

}  // namespace

std::string get_post_auth_website_redirect_url(const core::env::Env& env) {
  std::string candidate;
  // A variable that is set but blank still wins over WEBSITE_URL: the candidate trims to nothing
  // and the default is returned without a log line.
  if (std::optional<std::string> landing = text_variable(env, "POST_AUTH_WEBSITE_REDIRECT_URL")) {
    candidate = std::move(*landing);
  } else {
    std::string website =
        text_variable(env, "WEBSITE_URL").value_or(std::string(builtin_website_url));
    if (core::utf8::trim_white_space(website).empty()) {
      candidate = std::string(default_landing_url);
    } else {
      while (!website.empty() && website.back() == '/') website.pop_back();
      candidate = website + "/open-app";
    }
  }
  const std::string_view trimmed = core::utf8::trim_white_space(candidate);
  if (trimmed.empty()) return std::string(default_landing_url);
  if (is_allowed_landing(trimmed)) return std::string(trimmed);
  logging::write(
      "[auth] Invalid post-auth website redirect (must be https:// or local http://localhost), "
      "falling back to default");
  return std::string(default_landing_url);
}

std::string get_post_auth_website_redirect_url() {
  return get_post_auth_website_redirect_url(core::env::system_env());
}

}  // namespace auth::flows::oauth
