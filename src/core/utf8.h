// UTF-8 checks, repair, decoding and counting for text that arrives as raw bytes
// (environment values, file names, peer replies, stored rows). Ill-formed input is
// repaired the usual lossy way: one U+FFFD per maximal ill-formed subpart, and the
// counting functions count such a subpart as one character, as the repair would.
// "White space" is Unicode's White_Space property unless a name says ASCII. Pure
// functions: any thread, no blocking.
#pragma once
#include <cstddef>
#include <optional>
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

// Where the first ill-formed UTF-8 sequence of `text` starts, if anywhere.
std::optional<std::size_t> first_invalid(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

// One character at the start of a non-empty `text`: its length in bytes and its
// code point; an ill-formed subpart counts as one U+FFFD of the subpart's length.
struct Char {
  std::size_t bytes;
  char32_t code_point;
};
Char next_char(std::string_view text);

// Appends the UTF-8 form of the code point `c` (a Unicode scalar value).
void append_code_point(std::string& out, char32_t c);

// The number of characters in `text`, counted as next_char reads them.
std::size_t char_count(std::string_view text);

// The first `count` characters of `text` (the whole text when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

// Removes the last character of `text`: its last UTF-8 sequence from the lead byte
// (at most three continuation bytes back), or the last byte alone when no lead
// byte is within reach. Nothing when `text` is empty.
void drop_last_char(std::string& text);

// Whether `c` is a control character (general category Cc: U+0000..U+001F,
// U+007F..U+009F).
bool is_control(char32_t c);

// Whether `text` holds a control character as is_control says; an ill-formed
// subpart is not one.
bool has_control(std::string_view text);

// Whether `text` holds an ASCII control byte (below 0x20, or 0x7F). Bytes only:
// C1 controls and ill-formed sequences do not count.
bool has_ascii_control(std::string_view text);

// Whether `c` is a Unicode White_Space character.
bool is_white_space(char32_t c);

// `text` (valid UTF-8) without the Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// `text` without its leading Unicode White_Space characters; any bytes (an
// ill-formed subpart is not white space).
std::string_view trim_start_white_space(std::string_view text);

// Whether `text` holds nothing but Unicode White_Space (an empty text is blank);
// any bytes, as trim_start_white_space reads them.
bool is_blank(std::string_view text);

// `text` without the ASCII white space (space, \t, \n, \v, \f, \r) at either end;
// other bytes, U+00A0 and the like included, stay.
std::string_view trim_ascii_white_space(std::string_view text);

// The length in bytes of the Unicode white space character that starts `text`
// (ASCII's, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000), or 0.
std::size_t white_space_at(std::string_view text);

}  // namespace core::utf8
