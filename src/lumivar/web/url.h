// Absolute URLs parsed and written the way web browsers do (the WHATWG URL
// rules), for the in-app browser's typed addresses and navigation filter.
// Covered: the scheme; for http, https, ws, wss and ftp the authority (user
// name and password, host, port), path with "." and ".." segments removed,
// query and fragment; international host names (UTS #46 through libidn2),
// IPv4 addresses in every form browsers accept and IPv6 literals; for other
// schemes an opaque host and path. Not covered: relative URLs (there is no base
// URL), and "file:" URLs beyond their scheme and host.
//
// Pure functions: any thread, no blocking.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivar::web {

// A parsed URL; every piece is already in its serialized (percent-encoded) form.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;      // none: the URL has no authority
  std::optional<std::uint16_t> port;    // none: absent or the scheme's default
  std::string path;                     // "/a/b", or an opaque path ("text/plain,hi")
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The whole URL as text.
  std::string href() const;
};

// Parses `input` as an absolute URL. Errors are the parser's own texts:
// "relative URL without a base", "invalid domain character", "invalid port
// number", "invalid IPv4 address", "invalid IPv6 address", "empty host",
// "invalid international domain name".
Result<Url> parse_url(std::string_view input);

// `text` form-encoded (application/x-www-form-urlencoded): a space becomes "+",
// ASCII letters, digits and "*-._" stay, every other UTF-8 byte becomes %XX.
// Ill-formed UTF-8 is first repaired with U+FFFD.
std::string form_encode(std::string_view text);

// Adds the pair name=value, both form-encoded, at the end of the URL's query
// ("&" joins it to a query that is there already).
void append_query_pair(Url& url, std::string_view name, std::string_view value);

}  // namespace lumivar::web
