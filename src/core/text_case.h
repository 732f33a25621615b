// Unicode case and character classes for text that is searched or compared:
// the one lower-case mapping every search of the system uses, and the
// alphabetic and alphanumeric tests of query tokenisers.
//
// The mapping is the C library's Unicode table (the C.UTF-8 locale) applied code
// point by code point, plus U+0130 -> "i" U+0307, the one unconditional mapping
// to two characters; ASCII is mapped without the table. Without a UTF-8 locale
// on the system only ASCII changes. Pure functions: any thread, no blocking.
#pragma once
#include <string>
#include <string_view>

namespace core::text {

// `text` in lower case (ill-formed UTF-8 replaced by U+FFFD first).
std::string to_lower(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared without case (other
// bytes compare as they are): for protocol words such as schemes, header names and
// key codes, never for user text.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` with only ASCII letters changed (A-Z to a-z, or back); every other byte
// stays: for extensions, keys, device names and protocol words, never user text.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Unicode's Alphabetic property, as the C library's table has it.
bool is_alphabetic(char32_t c);
// Alphabetic or numeric (any script).
bool is_alphanumeric(char32_t c);

}  // namespace core::text
