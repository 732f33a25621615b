// The host of a URL: a domain (international names as their ASCII form, or
// refused), an IPv4 address or an IPv6 literal, each in the form a browser
// writes it; and for schemes without special rules, an "opaque" host kept as
// typed.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"
#include "web_url/url.h"

namespace web_url::detail {

struct ParsedHost {
  std::string text;
  HostKind kind = HostKind::none;
};

// The host of an http(s), ws(s), ftp or file URL, from the authority text
// between the slashes (or "@") and the port. Domains come out lower case and
// in ASCII, IPv4 addresses dotted decimal, IPv6 literals in brackets with the
// longest run of zeros shortened to "::". `hosts` says whether a name with
// characters outside ASCII is mapped to its ASCII form or refused.
Result<ParsedHost> parse_special_host(std::string_view input, Hosts hosts);

// The host of a URL of any other scheme: an IPv6 literal as above, otherwise the
// text with control and non-ASCII bytes percent-encoded.
Result<ParsedHost> parse_opaque_host(std::string_view input);

}  // namespace web_url::detail
