// Absolute URLs as the in-app browser reads them for its typed addresses and
// navigation filter: the shared WHATWG parser (web_url/url.h) with
// international host names (UTS #46 through libidn2) and every scheme read
// whole ("file:" hosts and paths, opaque hosts and paths). There is no base
// URL, so relative URLs are refused. Also the form encoding of search texts.
//
// Pure functions: any thread, no blocking.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"
#include "web_url/url.h"

namespace lumivar::web {

using ::web_url::HostKind;
using ::web_url::Url;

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
