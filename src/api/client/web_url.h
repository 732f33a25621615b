// Web addresses as browsers read them: the parts of the WHATWG URL rules that a
// fetch of an outside address needs. http, https, ws, wss and ftp addresses are
// read whole (scheme and host lower-cased; hosts given as one number, in hex,
// octal or shortened dotted form become dotted IPv4; IPv6 hosts are written in
// their shortest form in brackets; "." and ".." path segments are applied;
// default ports dropped; characters outside the allowed sets percent-encoded).
// Any other scheme ("file", "data", "javascript", ...) is read only as far as
// its scheme, so a caller can refuse it by name.
//
//   auto url = api::client::web_url::parse("HTTP://0x7f.1:80/a/../b?x#f");
//   url->href()   -> "http://127.0.0.1/b?x#f"
//   auto next = api::client::web_url::parse("../c", *url);  // a redirect's Location
//
// Host names with characters outside ASCII are refused (no IDNA mapping).
// Pure functions: thread-safe, never block.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace api::client::web_url {

enum class HostKind : std::uint8_t { none, name, ipv4, ipv6 };

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string userinfo;  // "user:pass" as written (percent-encoded), or empty
  std::string host;      // lower-case name, dotted IPv4, or "[v6]"; empty when none
  HostKind host_kind = HostKind::none;
  std::optional<std::uint16_t> port;  // nothing when absent or the scheme's default
  std::string path;                   // "/..." for the schemes read whole
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;
  // Set for the schemes that are not read whole: everything after "scheme:".
  std::string opaque;

  // Whether the scheme is one of those read whole (http, https, ws, wss, ftp).
  bool is_special() const;
  // The port to connect to: the explicit one, else the scheme's default.
  std::optional<std::uint16_t> effective_port() const;
  // The whole address.
  std::string href() const;
  // href() without the fragment: what goes on the wire.
  std::string request_target() const;
};

// Reads `input` as an absolute address, or as a reference against `base` (a
// redirect's Location: absolute, scheme-relative, path-absolute, a relative
// path, a query or a fragment alone). Fails with a short reason ("relative URL
// without a base", "invalid IPv4 address", "invalid port number", ...).
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace api::client::web_url
