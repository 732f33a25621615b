/*
 * Reads absolute URLs through the shared parser and writes query strings. append_query_pair()
 * sends the name and the value through form_encode(), which works on repaired UTF-8 one byte at a
 * time.
 */
#include "lumivar/web/url.h"

#include "core/utf8.h"

namespace lumivar::web {
namespace {

bool is_form_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

Result<Url> parse_url(std::string_view input) {
  return ::web_url::parse(
      input, nullptr,
      {.hosts = ::web_url::Hosts::international, .other_schemes = ::web_url::OtherSchemes::whole});
}

std::string form_encode(std::string_view text) {
  const std::string valid = core::utf8::to_valid(text);
  std::string out;
  out.reserve(valid.size());
  static constexpr char hex_digits[] = "0123456789ABCDEF";
  for (const char c : valid) {
    const auto b = static_cast<unsigned char>(c);
    if (is_form_safe(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      // The unsigned copy keeps the shift from giving a negative index for bytes above 0x7F: "é"
      // is C3 A9 and becomes "%C3%A9".
      out += '%';
      out += hex_digits[b >> 4];
      out += hex_digits[b & 0x0F];
    }
  }
  return out;
}

void append_query_pair(Url& url, std::string_view name, std::string_view value) {
  // An absent query is created empty, so its first pair gets no "&".
  std::string& query = url.query ? *url.query : url.query.emplace();
  if (!query.empty()) query += '&';
  query += form_encode(name);
  query += '=';
  query += form_encode(value);
}

}  // namespace lumivar::web
