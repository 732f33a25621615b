// The reader follows the WHATWG URL standard's state machine for the special
// schemes, written as plain steps: clean the input, find the scheme, then the
// authority (userinfo, host, port), the path (with "." and ".." applied), the
// query and the fragment, each percent-encoded with its own set.
#include "api/client/web_url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace api::client::web_url {
namespace {

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}
constexpr bool is_slash(char c) { return c == '/' || c == '\\'; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special(std::string_view scheme) { return default_port(scheme).has_value(); }

// The percent-encode sets, as predicates over one byte.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

template <class InSet>
std::string encode(std::string_view text, InSet in_set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One IPv4 part: decimal, "0x" hex or leading-zero octal. Nothing on failure;
// values past 2^32 are kept as 2^32 (too large either way).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 0;
    if (radix == 16 && is_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  const std::vector<std::string_view> parts = split_dots(host);
  const std::string_view last = parts.back();
  if (last.empty()) return false;
  bool digits = true;
  for (const char c : last) digits = digits && is_digit(c);
  return digits || ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  const std::vector<std::string_view> parts = split_dots(host);
  if (parts.size() > 4) return error("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> n = ipv4_number(part);
    if (!n) return error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return error("invalid IPv4 address");
  }
  const std::size_t n = numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) {
    return error("invalid IPv4 address");
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

Result<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  const auto bad = [] { return error("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < in.size()) {
    if (piece == 8) return bad();
    if (in[p] == ':') {
      if (compress) return bad();
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      p -= length;
      if (piece > 6) return bad();
      int seen = 0;
      while (p < in.size()) {
        if (seen > 0) {
          if (in[p] == '.' && seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (!is_digit(at(p))) return bad();
        std::optional<unsigned> part;
        while (is_digit(at(p))) {
          const auto digit = static_cast<unsigned>(in[p] - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return bad();
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return bad();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return bad();
    } else if (p < in.size()) {
      return bad();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    std::uint16_t v = address[i];
    do {
      hex.insert(hex.begin(), digits[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

bool is_forbidden_domain_byte(unsigned char c) {
  switch (c) {
    case ' ':
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

Status parse_host(std::string_view text, Url& url) {
  if (text.empty()) return error("empty host");
  if (text.front() == '[') {
    if (text.back() != ']' || text.size() < 2) return error("invalid IPv6 address");
    Result<std::array<std::uint16_t, 8>> pieces =
        parse_ipv6_pieces(text.substr(1, text.size() - 2));
    if (!pieces.has_value()) return error(std::move(pieces).error());
    url.host = serialize_ipv6(*pieces);
    url.host_kind = HostKind::ipv6;
    return {};
  }
  std::string host = percent_decode(text);
  for (char& c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return error("international host names are not supported");
    if (is_forbidden_domain_byte(u)) return error("invalid host character");
    c = lower(c);
  }
  if (host.empty()) return error("empty host");
  if (ends_in_a_number(host)) {
    Result<std::string> v4 = parse_ipv4(host);
    if (!v4.has_value()) return error(std::move(v4).error());
    url.host = std::move(*v4);
    url.host_kind = HostKind::ipv4;
    return {};
  }
  url.host = std::move(host);
  url.host_kind = HostKind::name;
  return {};
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string lowered;
  for (const char c : s) lowered += lower(c);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// Applies `text` (a path, up to its query or fragment) to `segments`.
void parse_path(std::string_view text, std::vector<std::string>& segments) {
  if (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
  for (;;) {
    std::size_t end = 0;
    while (end < text.size() && !is_slash(text[end])) ++end;
    const std::string_view segment = text.substr(0, end);
    const bool last = end == text.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encode(segment, in_path_set));
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
}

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

std::string join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& s : segments) {
    out += '/';
    out += s;
  }
  return out;
}

// Reads "path?query#fragment" from `rest` into `url`, starting from `segments`.
void parse_tail(std::string_view rest, std::vector<std::string> segments, Url& url,
                bool path_given) {
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), in_fragment_set);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = encode(rest.substr(question + 1), in_special_query_set);
    rest = rest.substr(0, question);
  }
  if (path_given) parse_path(rest, segments);
  if (segments.empty()) segments.emplace_back();
  url.path = join_path(segments);
}

// "userinfo@host:port" followed by the path, query and fragment.
Status parse_authority_and_tail(std::string_view rest, Url& url) {
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view authority = rest.substr(0, end);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = authority.substr(0, at);
    const std::size_t colon = info.find(':');
    const std::string user = encode(info.substr(0, colon), in_userinfo_set);
    const std::string pass = colon == std::string_view::npos
                                 ? std::string()
                                 : encode(info.substr(colon + 1), in_userinfo_set);
    url.userinfo = pass.empty() ? user : user + ":" + pass;
    authority.remove_prefix(at + 1);
    if (authority.empty()) return error("credentials without a host");
  }
  bool in_brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  if (Status host = parse_host(authority.substr(0, colon), url); !host.has_value()) return host;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    std::uint32_t port = 0;
    for (const char c : digits) {
      if (!is_digit(c)) return error("invalid port number");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return error("invalid port number");
    }
    if (!digits.empty() && default_port(url.scheme) != port) {
      url.port = static_cast<std::uint16_t>(port);
    }
  }
  parse_tail(rest.substr(end), {}, url, true);
  return {};
}

// A reference without a scheme (or with the base's own special scheme), read
// against `base`.
Result<Url> resolve(std::string_view rest, const Url& base) {
  Url url;
  url.scheme = base.scheme;
  if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    if (Status s = parse_authority_and_tail(rest, url); !s.has_value()) return error(s.error());
    return url;
  }
  url.userinfo = base.userinfo;
  url.host = base.host;
  url.host_kind = base.host_kind;
  url.port = base.port;
  std::vector<std::string> segments = split_path(base.path);
  if (rest.empty()) {
    url.path = base.path;
    url.query = base.query;
    return url;
  }
  if (is_slash(rest.front())) {
    parse_tail(rest, {}, url, true);
  } else if (rest.front() == '?') {
    parse_tail(rest, std::move(segments), url, false);
  } else if (rest.front() == '#') {
    url.query = base.query;
    parse_tail(rest, std::move(segments), url, false);
  } else {
    if (!segments.empty()) segments.pop_back();
    parse_tail(rest, std::move(segments), url, true);
  }
  return url;
}

}  // namespace

bool Url::is_special() const { return special(scheme); }

std::optional<std::uint16_t> Url::effective_port() const {
  return port ? port : default_port(scheme);
}

std::string Url::request_target() const {
  if (!is_special()) return scheme + ":" + opaque;
  std::string out = scheme + "://";
  if (!userinfo.empty()) out += userinfo + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  return out;
}

std::string Url::href() const {
  std::string out = request_target();
  if (is_special() && fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse(std::string_view input, const Url* base) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  std::string_view text = cleaned;

  std::string scheme;
  if (!text.empty() && is_alpha(text.front())) {
    std::size_t i = 0;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.')) {
      ++i;
    }
    if (i < text.size() && text[i] == ':') {
      for (std::size_t k = 0; k < i; ++k) scheme += lower(text[k]);
      text.remove_prefix(i + 1);
    }
  }
  const bool base_usable = base != nullptr && base->is_special();
  if (scheme.empty()) {
    if (base == nullptr) return error("relative URL without a base");
    if (!base_usable) return error("relative URL with a base that cannot hold one");
    return resolve(text, *base);
  }
  if (!special(scheme)) {
    Url url;
    url.scheme = std::move(scheme);
    url.opaque = std::string(text);
    return url;
  }
  if (base_usable && base->scheme == scheme) return resolve(text, *base);
  while (!text.empty() && is_slash(text.front())) text.remove_prefix(1);
  Url url;
  url.scheme = std::move(scheme);
  if (Status s = parse_authority_and_tail(text, url); !s.has_value()) return error(s.error());
  return url;
}

}  // namespace api::client::web_url
