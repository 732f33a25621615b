/*
 * Rebuilds a formula in one pass from left to right: quoted stretches are copied whole, a word
 * with the shape of an A1 reference is decoded to numbers, moved and written again, and the rest
 * is copied unchanged. Each end of a range such as A1:B2 is handled as a reference of its own.
 */
#include "xlsx/detail/formula_shift.h"

namespace xlsx::detail {
namespace {

constexpr std::int64_t max_row = 1'048'576;
constexpr std::int64_t max_column = 16'384;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) {
  return is_upper(c) || is_digit(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}

// Columns count from 1 and have no zero digit, hence the n - 1: 28 gives 'B' from 27 % 26, then
// 'A' from the remaining 1, so "AB".
std::string column_letters(std::int64_t column) {
  std::string letters;
  for (std::int64_t n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

}  // namespace

std::string shift_formula(std::string_view formula, std::int64_t row_delta,
                          std::int64_t column_delta) {
  std::string out;
  out.reserve(formula.size());
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {  // a text or a quoted sheet name, doubled quotes inside
      std::size_t end = i + 1;
      while (end < formula.size()) {
        if (formula[end] == c) {
          if (end + 1 < formula.size() && formula[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      // An unclosed quote runs to the end of the formula.
      end = end < formula.size() ? end + 1 : end;
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    // A letter inside a word starts no reference, so the A1 in dataA1 stays as it is.
    const bool at_start = i == 0 || !is_name_char(formula[i - 1]);
    if (at_start && (c == '$' || is_upper(c))) {
      std::size_t j = i;
      const bool column_fixed = formula[j] == '$';
      if (column_fixed) ++j;
      const std::size_t letters_at = j;
      while (j < formula.size() && is_upper(formula[j]) && j - letters_at < 3) ++j;
      const std::size_t letters_end = j;
      const bool row_fixed = j < formula.size() && formula[j] == '$';
      if (row_fixed) ++j;
      const std::size_t digits_at = j;
      while (j < formula.size() && is_digit(formula[j]) && j - digits_at < 7) ++j;
      const bool shaped = letters_end > letters_at && j > digits_at;
      // LOG10( is a function and Q1! a sheet name, though both begin like a cell. A number of more
      // than 7 digits fails here too, as its eighth digit is a name character.
      const bool ends_here = j == formula.size() ||
                             (!is_name_char(formula[j]) && formula[j] != '(' && formula[j] != '!');
      if (shaped && ends_here) {
        std::int64_t column = 0;
        for (std::size_t k = letters_at; k < letters_end; ++k)
          column = column * 26 + (formula[k] - 'A' + 1);
        std::int64_t row = 0;
        for (std::size_t k = digits_at; k < j; ++k) row = row * 10 + (formula[k] - '0');
        if (!column_fixed) column += column_delta;
        if (!row_fixed) row += row_delta;
        // A1 moved one column to the left gets column 0 and becomes "#REF!".
        if (column < 1 || column > max_column || row < 1 || row > max_row) {
          out += "#REF!";
        } else {
          if (column_fixed) out += '$';
          out += column_letters(column);
          if (row_fixed) out += '$';
          out += std::to_string(row);
        }
        i = j;
        continue;
      }
      // Not a reference: copy the whole word so its tail is not read as one.
      std::size_t end = i + 1;
      while (end < formula.size() && is_name_char(formula[end])) ++end;
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace xlsx::detail
