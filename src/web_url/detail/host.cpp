/*
 * Turns the host text of a URL into its normal written form, or an error. Text opening with "["
 * goes to the IPv6 reader and writer from both entry points. For special schemes, other text is
 * percent-decoded, brought to lower-case ASCII, checked for forbidden bytes and only then tested
 * for being an IPv4 address, so each step works on the result of the one before. Opaque hosts are
 * neither decoded nor mapped, just checked and encoded. The functions share no state.
 */
#include "web_url/detail/host.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "web_url/detail/percent.h"

namespace web_url::detail {
namespace {

constexpr std::string_view invalid_domain_text = "invalid domain character";
constexpr std::string_view invalid_ipv4_text = "invalid IPv4 address";
constexpr std::string_view invalid_ipv6_text = "invalid IPv6 address";
constexpr std::string_view invalid_idn_text = "invalid international domain name";
constexpr std::string_view international_refused_text =
    "international host names are not supported";

// Refused in special and opaque hosts alike. "%" is not listed, so an opaque host keeps its
// escapes; control bytes other than the four here pass this test and are encoded later.
bool is_forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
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
      return true;
    default:
      return false;
  }
}

// A domain may hold none of the host's forbidden bytes, no control byte, no
// "%" and no DEL.
bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b < 0x20 || b == '%' || b == 0x7F;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The parts are views into `text`, which must outlive them. Even empty text gives one part, so
// callers may use back() unchecked; "1.2." gives "1", "2" and an empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// One part of an IPv4 address: decimal, octal with a leading "0", or hex after
// "0x" ("0x" alone is zero). Values beyond 2^32 are held at 2^32 + 1, which is
// too large for any position. None when a digit does not fit the radix.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t too_large = (std::uint64_t{1} << 32) + 1;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_digit_value(c);
    // hex_digit_value accepts "a" to "f" whatever the radix, so this comparison is what refuses
    // "1a" as decimal and "09" as octal.
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // Clamping in every round keeps a long run of digits from wrapping round 64 bits into a small
    // value that would pass.
    if (value > too_large) value = too_large;
  }
  return value;
}

// Whether the last dot-separated part (a trailing empty one aside) is a number,
// which makes the whole host an IPv4 address or invalid.
bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    // Empty text is a single empty part; popping it would leave nothing for back() below.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone decide here, whether or not they fit the radix: "a.09" counts as a number and
  // then fails in parse_ipv4 instead of passing as a name.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  // One trailing dot is tolerated; an empty part anywhere else reaches ipv4_number and fails.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return error(std::string(invalid_ipv4_text));
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> n = ipv4_number(part);
    if (!n) return error(std::string(invalid_ipv4_text));
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return error(std::string(invalid_ipv4_text));
  }
  // The last part fills all bytes the earlier ones left.
  const std::size_t left_bytes = 5 - numbers.size();
  // This also catches the clamped value from ipv4_number, since even a lone part must stay below
  // 2^32.
  if (numbers.back() >= (std::uint64_t{1} << (8 * left_bytes))) {
    return error(std::string(invalid_ipv4_text));
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// The address between the brackets of an IPv6 literal, as eight 16-bit pieces.
std::optional<std::array<std::uint16_t, 8>> ipv6_pieces(std::string_view in) {
  // The zeros matter: "::" leaves its pieces untouched, and an embedded IPv4 address builds each
  // piece up from zero.
  std::array<std::uint16_t, 8> pieces{};
  std::size_t piece = 0;
  // The index of the first piece after "::". Once it is set, a second "::" is refused.
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  // Past the end this gives a NUL, which is no hex digit, dot or colon, so the look-ahead below
  // needs no bounds checks.
  const auto at = [&in](std::size_t k) { return k < in.size() ? in[k] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    compress = ++piece;
  }
  while (i < in.size()) {
    if (piece == 8) return std::nullopt;
    if (in[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_digit_value(at(i)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(at(i)));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An IPv4 address in the last 32 bits.
      if (length == 0) return std::nullopt;
      // These digits were read as hex but belong to a decimal number, so the position goes back to
      // the first of them.
      i -= length;
      // The address fills two pieces, so at most six may stand before it.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < in.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (in[i] == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(i))) return std::nullopt;
        while (is_ascii_digit(at(i))) {
          const auto digit = static_cast<unsigned>(at(i) - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            // A further digit after a leading zero is refused: "0" is fine, "01" is not.
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        // Two numbers share one piece, high byte first: 192 and then 168 give 192 * 256 + 168 =
        // 0xC0A8.
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      // A single ":" may not end the address. In "1::" the second colon is still ahead, and the
      // top of the loop takes it as the compression.
      if (i >= in.size()) return std::nullopt;
    } else if (i < in.size()) {
      return std::nullopt;
    }
    pieces[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces read after "::" move to the end, last one first, and zeros take their place. For
    // "::1", `piece` is 2 and `compress` is 1, so a single swap brings the 1 from index 1 to index
    // 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return pieces;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8;
  // Starting at 1 rules out a lone zero piece, and the strict comparison below keeps the first of
  // two equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && pieces[i] == 0) continue;
    ignore_zero = false;
    if (i == best_start) {
      // The piece before the run has already written its own ":", so one more completes the "::";
      // at index 0 there is no such piece. 1,0,0,0,0,0,0,1 becomes "[1::1]".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string hex;
    unsigned value = pieces[i];
    // The body runs at least once, so a zero piece outside the shortened run is written as "0".
    do {
      hex.insert(hex.begin(), digits[value & 0xF]);
      value >>= 4;
    } while (value != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parse_ipv6_literal(std::string_view input) {
  // Callers have only seen the opening "[", so text after the closing bracket, as in "[::1]x", is
  // refused here. "[]" gets through and fails in ipv6_pieces.
  if (input.size() < 2 || input.back() != ']') return error(std::string(invalid_ipv6_text));
  const auto pieces = ipv6_pieces(input.substr(1, input.size() - 2));
  if (!pieces) return error(std::string(invalid_ipv6_text));
  return serialize_ipv6(*pieces);
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The length of the label separator at the start of `text`: "." or one of the
// full stops that UTS #46 maps to it (U+3002, U+FF0E, U+FF61); 0 for none.
std::size_t separator_at(std::string_view text) {
  if (text.starts_with('.')) return 1;
  for (const std::string_view dot : {"\u3002", "\uFF0E", "\uFF61"}) {
    if (text.starts_with(dot)) return dot.size();
  }
  return 0;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// One label in its ASCII form. Plain ASCII labels other than "xn--" ones only
// need lower case (browsers check neither their hyphens nor their length); the
// rest goes through libidn2's UTS #46 mapping, normalisation and Punycode
// (non-transitional: "ß" stays "ß").
Result<std::string> label_to_ascii(std::string_view label) {
  if (is_plain_ascii(label) && !starts_with_ace_prefix(label)) return lower_ascii(label);
  const std::string text(label);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(text.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  // The library allocates the output, so it is owned before the result is examined and is freed on
  // every return.
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (rc != IDN2_OK || output == nullptr) return error(std::string(invalid_idn_text));
  return std::string(output);
}

// UTS #46 ToASCII as browsers use it, label by label.
Result<std::string> domain_to_ascii(std::string_view domain) {
  // The loop below advances byte by byte; in valid UTF-8 a multi-byte full stop can match only at
  // the start of a character.
  if (!core::utf8::is_valid(domain)) return error(std::string(invalid_idn_text));
  std::string out;
  std::size_t start = 0;
  // The bound includes domain.size() so that the text after the last separator becomes a label
  // too. In "a.b." that label is empty, which keeps the trailing dot.
  for (std::size_t i = 0; i <= domain.size();) {
    const std::size_t separator = i < domain.size() ? separator_at(domain.substr(i)) : 0;
    if (i < domain.size() && separator == 0) {
      ++i;
      continue;
    }
    BV_ASSIGN_OR_RETURN(const std::string label, label_to_ascii(domain.substr(start, i - start)));
    out += label;
    if (i == domain.size()) break;
    out += '.';
    i += separator;
    start = i;
  }
  if (out.empty()) return error(std::string(invalid_idn_text));
  return out;
}

}  // namespace

Result<ParsedHost> parse_special_host(std::string_view input, Hosts hosts) {
  if (input.starts_with('[')) {
    BV_ASSIGN_OR_RETURN(std::string literal, parse_ipv6_literal(input));
    return ParsedHost{std::move(literal), HostKind::ipv6};
  }
  // Decoding comes first so that "%2E" separates labels just as a typed dot does.
  const std::string domain = percent_decode(input);
  std::string ascii;
  if (hosts == Hosts::international) {
    BV_ASSIGN_OR_RETURN(ascii, domain_to_ascii(domain));
  } else {
    // As the text is already decoded, "%C3%BC" is refused like a typed "ü".
    if (!is_plain_ascii(domain)) return error(std::string(international_refused_text));
    ascii = lower_ascii(domain);
  }
  // Escapes cannot bring in a delimiter unnoticed: "a%2Fb" is "a/b" by now and fails here.
  for (const char c : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return error(std::string(invalid_domain_text));
    }
  }
  if (ends_in_number(ascii)) {
    BV_ASSIGN_OR_RETURN(std::string address, parse_ipv4(ascii));
    return ParsedHost{std::move(address), HostKind::ipv4};
  }
  return ParsedHost{std::move(ascii), HostKind::name};
}

// Letter case and existing escapes survive: "Ex%41" comes out unchanged, and "1.2" stays text
// instead of being read as an IPv4 address.
Result<ParsedHost> parse_opaque_host(std::string_view input) {
  if (input.starts_with('[')) {
    BV_ASSIGN_OR_RETURN(std::string literal, parse_ipv6_literal(input));
    return ParsedHost{std::move(literal), HostKind::ipv6};
  }
  for (const char c : input) {
    const auto b = static_cast<unsigned char>(c);
    if (is_forbidden_host_byte(b)) return error(std::string(invalid_domain_text));
  }
  ParsedHost host{.kind = HostKind::opaque};
  append_encoded(host.text, input, EncodeSet::c0_control);
  return host;
}

}  // namespace web_url::detail
