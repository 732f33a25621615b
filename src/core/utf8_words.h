// Splitting text into words at Unicode White_Space, and into its code points, for
// the readers that take words apart (request lines, search questions, embedding
// input). Kept apart from core/utf8.h so that its many includers do not rebuild
// for it.
#pragma once
#include <string_view>
#include <vector>

namespace core::utf8 {

// The words of `text` (valid UTF-8): the runs between Unicode White_Space
// characters, in order, none empty; views into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

// The code points of `text`, as next_char reads them (an ill-formed subpart is
// one U+FFFD).
std::vector<char32_t> code_points(std::string_view text);

}  // namespace core::utf8
