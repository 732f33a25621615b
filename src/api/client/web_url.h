// Web addresses as this client reads them for fetches of outside addresses and
// their redirects: the shared WHATWG reader (web_url/url.h) with the client's
// two choices. Host names with characters outside ASCII are refused (no IDNA
// mapping). Any scheme other than http, https, ws, wss and ftp ("file", "data",
// "javascript", ...) is read only as far as its scheme, so the caller refuses
// it by name.
//
//   auto url = api::client::web_url::parse("HTTP://0x7f.1:80/a/../b?x#f");
//   url->href()   -> "http://127.0.0.1/b?x#f"
//   auto next = api::client::web_url::parse("../c", &*url);  // a redirect's Location
//
// Pure functions: thread-safe, never block.
#pragma once
#include <string_view>

#include "core/result.h"
#include "web_url/url.h"

namespace api::client::web_url {

using ::web_url::HostKind;
using ::web_url::Url;

// Reads `input` as an absolute address, or as a reference against `base` (a
// redirect's Location). Fails with the parser's short reason ("relative URL
// without a base", "invalid IPv4 address", "invalid port number", ...).
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace api::client::web_url
