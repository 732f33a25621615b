// Texts in their quoted debug form, as log lines write a value that may hold
// anything (a device name, a user's text): double quotes around it, with the
// quote, the backslash and control characters escaped, so the value can never
// end the line or be mistaken for the next field. Pure functions.
#pragma once
#include <string>
#include <string_view>

namespace core::debug_text {

// `text` in double quotes: " and \ as \" and \\; tab, line feed, carriage return
// and NUL as \t, \n, \r and \0; every other control character (U+0000 to U+001F,
// U+007F to U+009F) as \u{hex} with lower-case digits and no leading zeros; each
// ill-formed UTF-8 sequence as U+FFFD. Everything else is kept.
std::string quoted(std::string_view text);

}  // namespace core::debug_text
