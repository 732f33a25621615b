// Pieces of URLs built from outside text. An id that arrives from the interface or
// a peer goes into a request path only through encode_component(), so that "/",
// "?", "#" or ".." inside it can never change which resource is addressed.
// Pure functions: thread-safe, never block, never fail.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace core::url {

// Percent-encodes every byte except the unreserved characters of RFC 3986
// (A-Z a-z 0-9 "-" "." "_" "~"), with upper-case hex digits: "a b/c" gives
// "a%20b%2Fc". The result is safe as one path segment or one query value.
std::string encode_component(std::string_view text);

// What decode_component does with a "%" not followed by two hex digits.
enum class BadEscape { refuse, keep };

// Decodes %XX escapes (hex digits in either case). A bad escape makes the whole
// decode fail (refuse), or stays as it is (keep).
std::optional<std::string> decode_component(std::string_view text,
                                            BadEscape bad = BadEscape::refuse);

}  // namespace core::url
