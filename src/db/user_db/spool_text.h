// Text rules shared by the spool of unsaved meetings: its save (the reason cut to
// a number of characters), its merge (blank titles and summaries) and its
// markdown export (left-trimmed lines). "White space" is Unicode's White_Space
// property; "characters" are Unicode scalar values, and each ill-formed UTF-8
// subpart counts as one character and is never white space.
//
// Pure functions: any thread, no blocking, nothing fails.
#pragma once
#include <cstddef>
#include <string_view>

namespace db::user_db::spool {

// Whether `text` holds nothing but white space (an empty text is blank).
bool is_blank(std::string_view text);

// `text` without its leading white space.
std::string_view trim_start(std::string_view text);

// The first `count` characters of `text` (the whole text when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace db::user_db::spool
