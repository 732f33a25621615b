#include "lumivar/web/url.h"

#include <array>
#include <string>
#include <vector>

#include "core/text_case.h"
#include "core/utf8.h"
#include "lumivar/web/detail/host.h"
#include "lumivar/web/detail/percent.h"

namespace lumivar::web {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

constexpr std::string_view no_base_text = "relative URL without a base";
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

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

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

// The segments of a hierarchical path (the text after the authority, up to "?"
// or "#"), with "." and ".." applied the way browsers apply them.
std::vector<std::string> path_segments(std::string_view text, bool special) {
  const auto is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> segments;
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

// Splits the authority into user name, password, host and port, and parses them.
Status parse_authority(std::string_view authority, const SpecialScheme* special, Url& url) {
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
  if (special != nullptr) {
    if (host_text.empty()) return error(std::string(empty_host_text));
    BV_ASSIGN_OR_RETURN(url.host, detail::parse_special_host(host_text));
  } else if (host_text.empty()) {
    url.host = std::string();
  } else {
    BV_ASSIGN_OR_RETURN(url.host, detail::parse_opaque_host(host_text));
  }
  return {};
}

// A file URL: only its host (empty for none or "localhost") and path.
Status parse_file(std::string_view rest, Url& url) {
  const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  url.host = std::string();
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/\\?#");
    const std::string_view host_text = rest.substr(0, end);
    if (!host_text.empty()) {
      BV_ASSIGN_OR_RETURN(std::string host, detail::parse_special_host(host_text));
      if (host != "localhost") url.host = std::move(host);
    }
    rest.remove_prefix(host_text.size());
  }
  url.path = join_segments(path_segments(rest, true));
  return {};
}

}  // namespace

std::string Url::href() const {
  std::string out = scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (path.starts_with("//")) {
    // Without the dot, the path's empty first segment would read as an authority.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

Result<Url> parse_url(std::string_view input) {
  const std::string text = clean_input(input);
  std::string_view rest = text;
  Url url;

  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::size_t colon = 0;
  while (colon < rest.size() && (is_ascii_alpha(rest[colon]) ||
                                 (colon > 0 && (is_ascii_digit(rest[colon]) || rest[colon] == '+' ||
                                                rest[colon] == '-' || rest[colon] == '.')))) {
    ++colon;
  }
  if (colon == 0 || colon >= rest.size() || rest[colon] != ':') {
    return error(std::string(no_base_text));
  }
  for (const char c : rest.substr(0, colon)) url.scheme += lower_ascii_char(c);
  rest.remove_prefix(colon + 1);
  const SpecialScheme* special = find_special(url.scheme);

  // The fragment and the query are cut off first; what is left is the
  // authority and the path, or an opaque path.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::fragment);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query.emplace();
    append_encoded(*url.query, rest.substr(question + 1),
                   special != nullptr ? EncodeSet::special_query : EncodeSet::query);
    rest = rest.substr(0, question);
  }

  if (special != nullptr && special->name == "file") {
    BV_TRY(parse_file(rest, url));
    return url;
  }
  if (special != nullptr) {
    // Any number of slashes or backslashes may stand between the scheme and the
    // authority ("http:example.com", "http:\\\\example.com").
    const std::size_t start = rest.find_first_not_of("/\\");
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    const std::size_t end = rest.find_first_of("/\\");
    BV_TRY(parse_authority(rest.substr(0, end), special, url));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    url.path = join_segments(path_segments(rest, true));
    if (url.path.empty()) url.path = "/";
    return url;
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find('/');
    BV_TRY(parse_authority(rest.substr(0, end), nullptr, url));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    if (!rest.empty()) url.path = join_segments(path_segments(rest, false));
    return url;
  }
  if (rest.starts_with('/')) {
    url.path = join_segments(path_segments(rest, false));
    return url;
  }
  append_encoded(url.path, rest, EncodeSet::c0_control);
  return url;
}

std::string form_encode(std::string_view text) {
  const std::string valid = core::utf8::to_valid(text);
  std::string out;
  out.reserve(valid.size());
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  for (const char c : valid) {
    const auto b = static_cast<unsigned char>(c);
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex_digits[b >> 4];
      out += hex_digits[b & 0x0F];
    }
  }
  return out;
}

void append_query_pair(Url& url, std::string_view name, std::string_view value) {
  std::string& query = url.query ? *url.query : url.query.emplace();
  if (!query.empty()) query += '&';
  query += form_encode(name);
  query += '=';
  query += form_encode(value);
}

}  // namespace lumivar::web
