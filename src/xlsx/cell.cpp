#include "xlsx/cell.h"

#include <array>
#include <utility>

namespace xlsx {
namespace {

constexpr std::array<std::pair<ErrorKind, std::string_view>, 8> error_texts{{
    {ErrorKind::div0, "#DIV/0!"},
    {ErrorKind::na, "#N/A"},
    {ErrorKind::name, "#NAME?"},
    {ErrorKind::null, "#NULL!"},
    {ErrorKind::num, "#NUM!"},
    {ErrorKind::ref, "#REF!"},
    {ErrorKind::value, "#VALUE!"},
    {ErrorKind::getting_data, "#GETTING_DATA"},
}};

// The largest sheet the format allows: 1,048,576 rows and 16,384 columns.
constexpr std::uint64_t max_rows = 1'048'576;
constexpr std::uint64_t max_columns = 16'384;

}  // namespace

std::string_view error_text(ErrorKind kind) {
  for (const auto& [k, text] : error_texts) {
    if (k == kind) return text;
  }
  return "#VALUE!";
}

std::optional<ErrorKind> error_from_text(std::string_view text) {
  for (const auto& [k, t] : error_texts) {
    if (t == text) return k;
  }
  return std::nullopt;
}

std::optional<CellRef> parse_ref(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t column = 0;
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') {
    column = column * 26 + static_cast<std::uint64_t>(text[i] - 'A' + 1);
    if (column > max_columns) return std::nullopt;
    ++i;
  }
  if (column == 0 || i == text.size()) return std::nullopt;
  std::uint64_t row = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (row > max_rows) return std::nullopt;
  }
  if (row == 0) return std::nullopt;
  return CellRef{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

std::string ref_text(CellRef ref) {
  std::string letters;
  for (std::uint64_t n = std::uint64_t{ref.column} + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters + std::to_string(std::uint64_t{ref.row} + 1);
}

}  // namespace xlsx
