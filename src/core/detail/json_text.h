// Spellings shared by the JSON parser, the writer and the error texts: numbers in
// their shortest round-trip form and quoted strings with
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


// Appends `text` in double quotes with backslash escapes for quotes, backslashes,
// \0 \t \r \n and \u{..} for other non-printing characters.
void append_quoted(std::string& out, std::string_view text);

}  // namespace core::json::detail
