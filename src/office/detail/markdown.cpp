/*
 * Cuts text to byte budgets and turns collected cells into a Markdown table. Table gathers raw
 * cell text in one string plus end offsets, charging a Budget as it goes; write() later escapes
 * and pads the rows and hands them to Output, which enforces its own limit. A false return means
 * stop: the limit was hit, and what fitted is kept.
 */
#include "office/detail/markdown.h"

#include <algorithm>

namespace office::detail {
namespace {

constexpr std::size_t cell_frame_bytes = 3;  // " ", " |"
constexpr std::size_t row_frame_bytes = 2;   // "|", "\n"

// The longest prefix of `text` of at most `bytes` that ends at a character
// boundary.
std::string_view prefix_of(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string_view Budget::take_fitting(std::string_view text) {
  const std::string_view fits = prefix_of(text, left_);
  left_ -= fits.size();
  if (fits.size() < text.size()) exhausted_ = true;
  return fits;
}

bool Output::append(std::string_view text) {
  if (full_) return false;
  // text_ never exceeds max_, so the subtraction cannot wrap. An exact fit leaves full_ false;
  // only text that had to be cut sets it.
  if (text.size() <= max_ - text_.size()) {
    text_.append(text);
    return true;
  }
  text_.append(prefix_of(text, max_ - text_.size()));
  full_ = true;
  return false;
}

bool Output::append_block(std::string_view block) {
  // Returning early keeps an empty block from leaving a stray blank line.
  if (block.empty()) return !full_;
  if (!text_.empty() && !append("\n\n")) return false;
  return append(block);
}

bool Table::begin_row() {
  if (!budget_.take(row_frame_bytes)) return false;
  // A new row ends where the previous one does, so it has no cells until begin_cell() moves its
  // end.
  row_ends_.push_back(static_cast<std::uint32_t>(cell_ends_.size()));
  return true;
}

bool Table::begin_cell() {
  if (row_ends_.empty() && !begin_row()) return false;
  if (!budget_.take(cell_frame_bytes)) return false;
  cell_ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  row_ends_.back() = static_cast<std::uint32_t>(cell_ends_.size());
  return true;
}

bool Table::append(std::string_view text) {
  if (cell_ends_.empty() && !begin_cell()) return false;
  text_.append(budget_.take_fitting(text));
  // Only the last cell's end moves, so text can arrive in several pieces.
  cell_ends_.back() = static_cast<std::uint32_t>(text_.size());
  return !budget_.exhausted();
}

std::size_t Table::cell_size() const {
  if (cell_ends_.empty()) return 0;
  const std::uint32_t begin = cell_ends_.size() > 1 ? cell_ends_[cell_ends_.size() - 2] : 0;
  return cell_ends_.back() - begin;
}

std::string table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r') {
      // CR LF counts as one break: "a\r\nb" gives "a<br>b".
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

void Table::write(Output& out) const {
  if (row_ends_.empty()) return;
  // Row ends {2, 2, 5} mean rows of 2, 0 and 3 cells, so width is 3. Starting at 1 gives a table
  // of empty rows one column.
  std::size_t width = 1;
  for (std::size_t r = 0; r < row_ends_.size(); ++r) {
    const std::uint32_t first = r == 0 ? 0 : row_ends_[r - 1];
    width = std::max<std::size_t>(width, row_ends_[r] - first);
  }
  // One row at a time, so a padded table never exists whole.
  std::string line;
  const auto write_row = [&](std::size_t r, bool first_line) {
    const std::uint32_t first = r == 0 ? 0 : row_ends_[r - 1];
    const std::size_t cells = row_ends_[r] - first;
    line.clear();
    // The line break goes before a row, not after it, so a table that fits exactly does not fill
    // the output.
    if (!first_line) line += '\n';
    line += '|';
    for (std::size_t i = 0; i < width; ++i) {
      line += ' ';
      if (i < cells) {
        const std::size_t index = first + i;
        const std::uint32_t begin = index == 0 ? 0 : cell_ends_[index - 1];
        line += table_cell(std::string_view(text_).substr(begin, cell_ends_[index] - begin));
      }
      line += " |";
    }
    return out.append(line);
  };
  if (!out.empty() && !out.append("\n\n")) return;
  if (!write_row(0, true)) return;
  line = "\n|";
  for (std::size_t i = 0; i < width; ++i) line += " --- |";
  if (!out.append(line)) return;
  for (std::size_t r = 1; r < row_ends_.size(); ++r) {
    if (!write_row(r, false)) return;
  }
}

}  // namespace office::detail
