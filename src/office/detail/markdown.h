// Markdown pieces shared by the converters.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace office::detail {

// A table with the first row as its header; rows shorter than the widest are
// padded with empty cells. Nothing for no rows.
std::string markdown_table(const std::vector<std::vector<std::string>>& rows);
// A cell's text made safe inside a table row: "|" escaped, line breaks as "<br>".
std::string table_cell(std::string_view text);
// Appends `block` after a blank line (none before the first block).
void append_block(std::string& out, std::string_view block);

}  // namespace office::detail
