// Markdown pieces shared by the converters, written within the output budget.
// The Markdown itself (Output) never grows past the budget: a piece that would
// cross it is cut there and the output is full, which ends the reading. The
// block being collected before it is written (a paragraph, a table, a slide)
// has a budget of the same size for what it holds, frames of table cells
// included, since the block cannot write less than it holds. So a document
// whose Markdown would run past the budget stops being read there and comes
// back cut, after work and memory in proportion to the budget, never to what
// padding or repetition would have made of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace office::detail {

// Bytes a block being collected may still hold.
class Budget {
 public:
  explicit Budget(std::size_t bytes) : left_(bytes) {}
  // Takes `bytes`; false (and from then on exhausted) when fewer are left.
  bool take(std::size_t bytes) {
    if (bytes > left_) {
      left_ = 0;
      exhausted_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  // As much of `text` as is left (cut at a character boundary), taken; when
  // that is not all of it, the budget is exhausted.
  std::string_view take_fitting(std::string_view text);
  bool exhausted() const { return exhausted_; }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

// The Markdown written so far, at most `max_bytes` of it.
class Output {
 public:
  explicit Output(std::size_t max_bytes) : max_(max_bytes) {}
  // Appends `text`, or as much of it as fits (cut at a character boundary);
  // false once the output is full.
  bool append(std::string_view text);
  // Appends `block` after a blank line (none before the first block).
  bool append_block(std::string_view block);
  bool full() const { return full_; }
  bool empty() const { return text_.empty(); }
  std::size_t max_bytes() const { return max_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t max_;
  bool full_ = false;
};

// A table's cells as they are collected: one string of all cell texts, and
// where each cell and each row ends (4 bytes each). A cell takes its text and
// the three bytes of its frame (" x |") from the budget, a row its two ("|",
// "\n").
class Table {
 public:
  explicit Table(std::size_t budget_bytes) : budget_(budget_bytes) {}
  bool begin_row();
  bool begin_cell();
  // Appends to the last cell (a cell is begun when there is none), as much of
  // `text` as the budget allows.
  bool append(std::string_view text);
  // Bytes of the last cell's text.
  std::size_t cell_size() const;
  bool empty() const { return row_ends_.empty(); }
  bool exhausted() const { return budget_.exhausted(); }
  // The table as one block, its first row as the header and rows shorter than
  // the widest padded with empty cells, for as many rows as the output holds.
  // Nothing for no rows.
  void write(Output& out) const;

 private:
  Budget budget_;
  std::string text_;
  std::vector<std::uint32_t> cell_ends_;  // end of each cell in text_
  std::vector<std::uint32_t> row_ends_;   // end of each row in cell_ends_
};

// A cell's text made safe inside a table row: "|" escaped, line breaks as "<br>".
std::string table_cell(std::string_view text);

}  // namespace office::detail
