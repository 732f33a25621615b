// Web addresses parsed and written the way web browsers do (the WHATWG URL
// rules), shared by every part of the application that reads one: the back-end
// client's outside fetches and their redirects, and the in-app browser's typed
// addresses and navigation filter.
//
// Covered: the scheme; for http, https, ws, wss and ftp the authority (user
// name and password, host, port), path with "." and ".." segments removed,
// query and fragment; IPv4 addresses in every form browsers accept and IPv6
// literals; references read against a base URL of one of those schemes (a
// redirect's Location). Two choices are the caller's (Options): whether host
// names outside ASCII are mapped (UTS #46 through libidn2) or refused, and
// whether any other scheme ("file", "data", "foo", ...) is read whole (file
// hosts and paths, opaque hosts and paths) or only as far as its scheme, so a
// caller can refuse it by name.
//
//   auto url = web_url::parse("HTTP://0x7f.1:80/a/../b?x#f");
//   url->href()   -> "http://127.0.0.1/b?x#f"
//   auto next = web_url::parse("../c", &*url);  // a redirect's Location
//
// Pure functions: any thread, no blocking.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace web_url {

enum class HostKind : std::uint8_t {
  none,    // no authority ("data:...", "foo:/a")
  empty,   // an authority with an empty host ("file:///a", "foo:///a")
  name,    // a domain, lower case and ASCII
  ipv4,    // dotted decimal
  ipv6,    // in brackets, shortest form
  opaque,  // the host of a scheme without special rules, as typed (percent-encoded)
};

// Host names with characters outside ASCII.
enum class Hosts : std::uint8_t {
  ascii_only,     // refused: "international host names are not supported"
  international,  // mapped to their ASCII form ("bücher.de" -> "xn--bcher-kva.de")
};

// Schemes other than http, https, ws, wss and ftp.
enum class OtherSchemes : std::uint8_t {
  scheme_only,  // the scheme, then everything after "scheme:" kept as written in `path`
  whole,        // read by the rules for their kind ("file:", opaque hosts and paths)
};

struct Options {
  Hosts hosts = Hosts::ascii_only;
  OtherSchemes other_schemes = OtherSchemes::scheme_only;
};

// A parsed URL; every piece is already in its serialized (percent-encoded) form.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;  // see host_kind; empty for none and empty
  HostKind host_kind = HostKind::none;
  std::optional<std::uint16_t> port;  // none: absent or the scheme's default
  // "/a/b" for the schemes read whole; an opaque path ("text/plain,hi", or all
  // of a scheme read only as far as its name) when opaque_path is set.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Whether the scheme is one of the network schemes with a default port
  // (http, https, ws, wss, ftp).
  bool is_special() const;
  // The port to connect to: the explicit one, else the scheme's default.
  std::optional<std::uint16_t> effective_port() const;
  // The whole URL as text.
  std::string href() const;
  // href() without the fragment: what goes on the wire.
  std::string request_target() const;
};

// Reads `input` as an absolute URL, or as a reference against `base` (absolute,
// scheme-relative, path-absolute, a relative path, a query or a fragment alone;
// the base must be of a network scheme). Errors are the parser's own texts:
// "relative URL without a base", "relative URL with a base that cannot hold
// one", "invalid domain character", "invalid port number", "invalid IPv4
// address", "invalid IPv6 address", "empty host", "invalid international domain
// name", "international host names are not supported".
Result<Url> parse(std::string_view input, const Url* base, const Options& options);

}  // namespace web_url
