// UTF-8 checks and repair for text that arrives as raw bytes (environment values,
// file names, peer replies). Ill-formed input is repaired the usual lossy way: one
// U+FFFD per maximal ill-formed subpart. Pure functions.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace core::utf8 {

// Length of the well-formed UTF-8 sequence that starts at `p` (p < end, *p >= 0x80
// or not), or 0 when it is ill-formed; `*skip` then holds the length of the maximal
// ill-formed subpart, the bytes one replacement character stands for.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end, std::size_t* skip);

// Appends `text` with each ill-formed subpart replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view text);

// `bytes` as valid UTF-8, repaired as above.
std::string to_valid(std::string_view bytes);

// Whether `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// One character at the start of a non-empty `text`: its length in bytes and its
// code point; an ill-formed subpart counts as one U+FFFD of the subpart's length.
struct Char {
  std::size_t bytes;
  char32_t code_point;
};
Char next_char(std::string_view text);

// Whether `c` is a Unicode White_Space character.
bool is_white_space(char32_t c);

// `text` (valid UTF-8) without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace core::utf8
