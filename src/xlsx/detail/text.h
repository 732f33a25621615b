// Small text helpers of the spreadsheet reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xlsx::detail {

// A whole text of decimal digits as an index ("12" -> 12); nothing otherwise.
std::optional<std::uint32_t> parse_index(std::string_view text);

// The longest start of `text` of at most `bytes` bytes that ends at a
// character boundary.
std::string_view prefix_at_char(std::string_view text, std::size_t bytes);

}  // namespace xlsx::detail
