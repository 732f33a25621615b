// Percent-encoding of URL pieces, byte by byte: each set names the bytes that
// must be written as %XX (upper-case hex) in one part of a URL. Every set holds
// the control bytes and all bytes above 0x7E, so UTF-8 text is encoded whole.
#pragma once
#include <string>
#include <string_view>

namespace web_url::detail {

enum class EncodeSet {
  c0_control,     // opaque hosts and paths
  fragment,       // after "#"
  query,          // after "?" in URLs of other schemes
  special_query,  // after "?" in http(s), ws(s) and ftp URLs
  path,           // path segments
  userinfo,       // user name and password
};

// Whether `byte` must be percent-encoded in a piece that uses `set`.
bool must_encode(unsigned char byte, EncodeSet set);

// Appends `text` to `out` with the bytes of `set` percent-encoded; a "%" that is
// in the text stays as it is.
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

// The value of a hex digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// `text` with every %XX (hex digits in either case) replaced by its byte; a "%"
// without two hex digits after it stays.
std::string percent_decode(std::string_view text);

}  // namespace web_url::detail
