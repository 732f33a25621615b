// Text forms of bytes: base64 (standard alphabet, padded), base64url (URL-safe
// alphabet, unpadded) and hexadecimal. Pure functions on memory: thread-safe,
// never block, and sized for megabytes of audio (each output is allocated once).
// Encoders cannot fail. Decoders are strict and answer malformed text with an
// error naming the first fault and its byte offset; they never skip whitespace
// or line breaks.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace core::encoding {

// RFC 4648 base64 with the '+' '/' alphabet and '=' padding to a multiple of 4.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Decodes padded base64. The length must be a multiple of 4, '=' may only end
// the text (at most two), and the unused low bits of the last symbol must be
// zero, so every byte string has exactly one accepted text.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// RFC 4648 base64url: the '-' '_' alphabet, without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

// Decodes base64url with or without padding: peers differ on whether they pad,
// so both "YQ" and "YQ==" give "a". Padding, when present, must be complete
// (the text a multiple of 4 long); "YQ=" is refused. Unused low bits must be
// zero, as in base64_decode.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// Two lower-case hexadecimal digits per byte, most significant first.
std::string hex_encode(std::span<const std::uint8_t> bytes);
std::string hex_encode(std::string_view bytes);

// Decodes hexadecimal digits of either case; the length must be even.
Result<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace core::encoding
