// The reader follows the WHATWG URL rules written as plain steps: clean the
// input, find the scheme, cut off the fragment and the query, then read the
// authority (user name, password, host, port) and the path (with "." and ".."
// applied), each piece percent-encoded with its own set.
#include "web_url/url.h"

#include <array>
#include <string>
#include <vector>

#include "core/text_case.h"
#include "web_url/detail/host.h"
#include "web_url/detail/percent.h"

namespace web_url {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

constexpr std::string_view no_base_text = "relative URL without a base";
constexpr std::string_view unusable_base_text = "relative URL with a base that cannot hold one";
constexpr std::string_view invalid_port_text = "invalid port number";
constexpr std::string_view empty_host_text = "empty host";

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
constexpr std::array<SpecialScheme, 6> special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& s : special_schemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// The schemes with a network authority and a default port: all special ones
// but "file".
const SpecialScheme* find_network(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr && special->default_port ? special : nullptr;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

char lower_ascii_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Browsers drop control characters and spaces at both ends, and tabs and line
// breaks anywhere, before parsing.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || core::text::equal_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || core::text::equal_ignoring_ascii_case(segment, ".%2e") ||
         core::text::equal_ignoring_ascii_case(segment, "%2e.") ||
         core::text::equal_ignoring_ascii_case(segment, "%2e%2e");
}

// `segments` (those of a base URL's path, or none) followed by the segments of
// a hierarchical path (the text after the authority, up to "?" or "#"), with
// "." and ".." applied the way browsers apply them.
std::vector<std::string> path_segments(std::string_view text, bool special,
                                       std::vector<std::string> segments = {}) {
  const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  // The path's first separator only opens it.
  if (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
  std::string buffer;
  for (std::size_t i = 0;; ++i) {
    const bool at_end = i == text.size();
    if (at_end || is_separator(text[i])) {
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (at_end) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (at_end) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      buffer.clear();
      if (at_end) break;
    } else {
      append_encoded(buffer, text.substr(i, 1), EncodeSet::path);
    }
  }
  return segments;
}

std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& segment : segments) {
    out += '/';
    out += segment;
  }
  return out;
}

// The segments of a written path ("/a/b" -> a, b).
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Cuts the fragment and then the query off `rest` into `url`.
void cut_query_and_fragment(std::string_view& rest, bool special, Url& url) {
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query.emplace();
    append_encoded(*url.query, rest.substr(question + 1),
                   special ? EncodeSet::special_query : EncodeSet::query);
    rest = rest.substr(0, question);
  }
}

// Splits the authority into user name, password, host and port, and parses them.
Status parse_authority(std::string_view authority, const SpecialScheme* special, Hosts hosts,
                       Url& url) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
    if (colon != std::string_view::npos) {
      append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) return error(std::string(empty_host_text));
  }
  // The port follows the first ":" outside an IPv6 literal's brackets.
  std::size_t colon = std::string_view::npos;
  bool inside_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host_text.empty()) return error(std::string(empty_host_text));
    const std::string_view port_text = authority.substr(colon + 1);
    if (!port_text.empty()) {
      unsigned long port = 0;
      for (const char c : port_text) {
        if (!is_ascii_digit(c)) return error(std::string(invalid_port_text));
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535) return error(std::string(invalid_port_text));
      }
      if (special == nullptr || special->default_port != port) {
        url.port = static_cast<std::uint16_t>(port);
      }
    }
  }
  detail::ParsedHost host{.kind = HostKind::empty};
  if (special != nullptr) {
    if (host_text.empty()) return error(std::string(empty_host_text));
    BV_ASSIGN_OR_RETURN(host, detail::parse_special_host(host_text, hosts));
  } else if (!host_text.empty()) {
    BV_ASSIGN_OR_RETURN(host, detail::parse_opaque_host(host_text));
  }
  url.host = std::move(host.text);
  url.host_kind = host.kind;
  return {};
}

// The authority and path of a network scheme's URL (query and fragment already
// cut off). Any number of slashes or backslashes may stand between the scheme
// and the authority ("http:example.com", "http:\\\\example.com").
Status parse_network(std::string_view rest, const SpecialScheme* special, Hosts hosts, Url& url) {
  const std::size_t start = rest.find_first_not_of("/\\");
  rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
  const std::size_t end = rest.find_first_of("/\\");
  BV_TRY(parse_authority(rest.substr(0, end), special, hosts, url));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  url.path = join_segments(path_segments(rest, true));
  if (url.path.empty()) url.path = "/";
  return {};
}

// A file URL: only its host (empty for none or "localhost") and path.
Status parse_file(std::string_view rest, Hosts hosts, Url& url) {
  url.host_kind = HostKind::empty;
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/\\");
    const std::string_view host_text = rest.substr(0, end);
    if (!host_text.empty()) {
      BV_ASSIGN_OR_RETURN(detail::ParsedHost host, detail::parse_special_host(host_text, hosts));
      if (host.text != "localhost") {
        url.host = std::move(host.text);
        url.host_kind = host.kind;
      }
    }
    rest.remove_prefix(host_text.size());
  }
  url.path = join_segments(path_segments(rest, true));
  return {};
}

// Any other scheme read whole: an authority after "//", a path, or an opaque path.
Status parse_other(std::string_view rest, Url& url) {
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find('/');
    BV_TRY(parse_authority(rest.substr(0, end), nullptr, Hosts::ascii_only, url));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (!rest.empty()) url.path = join_segments(path_segments(rest, false));
    return {};
  }
  if (rest.starts_with('/')) {
    url.path = join_segments(path_segments(rest, false));
    return {};
  }
  url.opaque_path = true;
  append_encoded(url.path, rest, EncodeSet::c0_control);
  return {};
}

// A reference without a scheme (or with the base's own scheme), read against
// `base`, whose scheme is a network one.
Result<Url> resolve(std::string_view rest, const Url& base, Hosts hosts) {
  const SpecialScheme* special = find_network(base.scheme);
  Url url;
  url.scheme = base.scheme;
  const bool starts_with_slash = !rest.empty() && is_slash(rest.front());
  const bool authority = rest.size() >= 2 && starts_with_slash && is_slash(rest[1]);
  const char first = rest.empty() ? '\0' : rest.front();
  cut_query_and_fragment(rest, true, url);
  if (authority) {
    BV_TRY(parse_network(rest, special, hosts, url));
    return url;
  }
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.host_kind = base.host_kind;
  url.port = base.port;
  if (first == '\0' || first == '#') {
    url.path = base.path;
    url.query = base.query;
  } else if (first == '?') {
    url.path = base.path;
  } else if (starts_with_slash) {
    url.path = join_segments(path_segments(rest, true));
  } else {
    // A relative path replaces the base path's last segment.
    std::vector<std::string> segments = split_path(base.path);
    if (!segments.empty()) segments.pop_back();
    url.path = join_segments(path_segments(rest, true, std::move(segments)));
  }
  if (url.path.empty()) url.path = "/";
  return url;
}

std::string serialize(const Url& url, bool with_fragment) {
  std::string out = url.scheme;
  out += ':';
  if (url.host_kind != HostKind::none) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += url.host;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    // Without the dot, the path's empty first segment would read as an authority.
    out += "/.";
  }
  out += url.path;
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (with_fragment && url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

}  // namespace

bool Url::is_special() const { return find_network(scheme) != nullptr; }

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  const SpecialScheme* special = find_network(scheme);
  return special != nullptr ? special->default_port : std::nullopt;
}

std::string Url::href() const { return serialize(*this, true); }

std::string Url::request_target() const { return serialize(*this, false); }

Result<Url> parse(std::string_view input, const Url* base, const Options& options) {
  const std::string text = clean_input(input);
  std::string_view rest = text;

  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::size_t colon = 0;
  while (colon < rest.size() && (is_ascii_alpha(rest[colon]) ||
                                 (colon > 0 && (is_ascii_digit(rest[colon]) || rest[colon] == '+' ||
                                                rest[colon] == '-' || rest[colon] == '.')))) {
    ++colon;
  }
  const bool base_usable = base != nullptr && base->is_special();
  if (colon == 0 || colon >= rest.size() || rest[colon] != ':') {
    if (base == nullptr) return error(std::string(no_base_text));
    if (!base_usable) return error(std::string(unusable_base_text));
    return resolve(rest, *base, options.hosts);
  }
  Url url;
  for (const char c : rest.substr(0, colon)) url.scheme += lower_ascii_char(c);
  rest.remove_prefix(colon + 1);

  if (const SpecialScheme* network = find_network(url.scheme)) {
    // "http:pic.png" against an http base is a relative reference.
    if (base_usable && base->scheme == url.scheme) return resolve(rest, *base, options.hosts);
    cut_query_and_fragment(rest, true, url);
    BV_TRY(parse_network(rest, network, options.hosts, url));
    return url;
  }
  if (options.other_schemes == OtherSchemes::scheme_only) {
    url.opaque_path = true;
    url.path = std::string(rest);
    return url;
  }
  const bool file = url.scheme == "file";
  cut_query_and_fragment(rest, file, url);
  if (file) {
    BV_TRY(parse_file(rest, options.hosts, url));
  } else {
    BV_TRY(parse_other(rest, url));
  }
  return url;
}

}  // namespace web_url
