// Spellings shared by the JSON parser, the writer and the error texts: numbers in
// their shortest round-trip form, UTF-8 checks and repair, and quoted strings with
// backslash escapes as error texts show them. Pure functions, no state.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace core::json::detail {

// Appends the shortest decimal text that reads back as `value`, with a decimal
// point or an exponent so that it never looks like an integer: 1.0, 0.1, 1e16,
// 1.5e-7, -0.0. NaN and infinities are spelled NaN, inf and -inf.
void append_f64(std::string& out, double value);
// The same for a 32-bit float, whose shortest form has fewer digits (0.1 for 0.1f).
void append_f32(std::string& out, float value);

// Length of the well-formed UTF-8 sequence that starts at `p` (p < end), or 0 when
// it is ill-formed; `*skip` then holds the length of the maximal ill-formed
// subpart, the bytes one replacement character stands for.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::size_t* skip);

// Appends `text` with each ill-formed UTF-8 subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text);

// Appends `text` in double quotes with backslash escapes for quotes, backslashes,
// \0 \t \r \n and \u{..} for other non-printing characters.
void append_quoted(std::string& out, std::string_view text);

}  // namespace core::json::detail
