#include "office/detail/markdown.h"

#include <algorithm>

namespace office::detail {

std::string table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (c == '\n') {
      out += "<br>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string markdown_table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty()) return {};
  std::size_t width = 1;
  for (const auto& row : rows) width = std::max(width, row.size());
  std::string out;
  auto write_row = [&](const std::vector<std::string>& row) {
    out += '|';
    for (std::size_t i = 0; i < width; ++i) {
      out += ' ';
      if (i < row.size()) out += table_cell(row[i]);
      out += " |";
    }
    out += '\n';
  };
  write_row(rows.front());
  out += '|';
  for (std::size_t i = 0; i < width; ++i) out += " --- |";
  out += '\n';
  for (std::size_t r = 1; r < rows.size(); ++r) write_row(rows[r]);
  out.pop_back();
  return out;
}

void append_block(std::string& out, std::string_view block) {
  if (block.empty()) return;
  if (!out.empty()) out += "\n\n";
  out += block;
}

}  // namespace office::detail
