// The host of a URL: a domain (international names as their ASCII form), an IPv4
// address or an IPv6 literal, each in the form a browser writes it; and for
// schemes without special rules, an "opaque" host kept as typed.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivar::web::detail {

// The host of an http(s), ws(s), ftp or file URL, from the authority text
// between the slashes (or "@") and the port. Domains come out lower case and
// in ASCII, IPv4 addresses dotted decimal, IPv6 literals in brackets with the
// longest run of zeros shortened to "::".
Result<std::string> parse_special_host(std::string_view input);

// The host of a URL of any other scheme: an IPv6 literal as above, otherwise the
// text with control and non-ASCII bytes percent-encoded.
Result<std::string> parse_opaque_host(std::string_view input);

}  // namespace lumivar::web::detail
