// Moving a shared formula from its first cell to another cell of its group:
// relative A1 references follow the move, absolute parts ($A, $1) stay.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx::detail {

// `formula` as it reads `row_delta` rows and `column_delta` columns further on.
// Texts in double quotes and sheet names in single quotes are left alone; a
// reference moved off the sheet becomes "#REF!".
std::string shift_formula(std::string_view formula, std::int64_t row_delta,
                          std::int64_t column_delta);

}  // namespace xlsx::detail
