#include "mode_files/parser/sheet_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "ooxml/package.h"

namespace mode_files::parser {
namespace {

constexpr std::size_t read_buffer_bytes = 8 * 1024;
constexpr std::size_t max_reference_bytes = 16;
constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_step(std::uint64_t value, std::uint64_t base, std::uint64_t add) {
  if (value > (saturated - add) / base) return saturated;
  return value * base + add;
}

// Follows the sheet XML byte by byte, split into pieces at every "<": a piece
// that starts with "c " is a cell tag, and the reference after its first
// ` r="` is read (at most 16 bytes: capitals, then digits). Keeps only the
// smallest and largest row and column seen.
class SheetScanner {
 public:
  void feed(std::string_view bytes) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      if (state_ == State::outside || state_ == State::skip) {
        // Nothing but the next "<" matters: jump to it. Pieces are short, so
        // a plain loop beats a library search call per piece.
        at = next_tag(at, end);
        if (at == end) return;
        // A piece that ends inside this buffer is read whole; one that runs
        // past its end goes byte by byte, so the next buffer continues it.
        const char* const piece_end = next_tag(at + 1, end);
        if (piece_end != end) {
          read_piece(std::string_view(at + 1, piece_end));
          at = piece_end;
          continue;
        }
      }
      step(static_cast<unsigned char>(*at++));
    }
  }

  // The area of the cells' bounding rectangle; nothing when no cell was seen,
  // saturated when the product overflows.
  std::optional<std::uint64_t> area() {
    finish_reference();
    if (!seen_) return std::nullopt;
    const std::uint64_t rows = max_row_ - min_row_ + 1;
    const std::uint64_t columns = max_column_ - min_column_ + 1;
    if (rows == 0 || columns == 0 || rows > saturated / columns) return saturated;  // wrapped
    return rows * columns;
  }

 private:
  enum class State { outside, piece_start, cell_tag, reference, skip };

  static const char* next_tag(const char* at, const char* end) {
    while (at < end && *at != '<') ++at;
    return at;
  }

  // One whole piece (the text between two "<"), with the same outcome as
  // stepping through it byte by byte.
  void read_piece(std::string_view piece) {
    state_ = State::skip;
    if (piece.size() < 2 || piece[0] != 'c' || piece[1] != ' ') return;
    const std::size_t pattern = piece.find(" r=\"", 1);
    if (pattern == std::string_view::npos) return;
    std::string_view reference = piece.substr(pattern + 4);
    if (reference.size() > max_reference_bytes)
      reference = reference.substr(0, max_reference_bytes);
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    bool digits = false;
    for (const char c : reference) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 'A' && b <= 'Z' && !digits) {
        column = saturating_step(column, 26, b - 64u);
      } else if (b >= '0' && b <= '9') {
        digits = true;
        row = saturating_step(row, 10, b - '0');
      } else {
        break;
      }
    }
    note_cell(row, column);
  }

  void step(unsigned char b) {
    if (b == '<') {
      finish_reference();
      state_ = State::piece_start;
      piece_bytes_ = 0;
      matched_ = 0;
      return;
    }
    switch (state_) {
      case State::outside:
      case State::skip:
        return;
      case State::piece_start:
        // The piece must begin with "c" and a space.
        if ((piece_bytes_ == 0 && b == 'c')) {
          ++piece_bytes_;
        } else if (piece_bytes_ == 1 && b == ' ') {
          state_ = State::cell_tag;
          matched_ = 1;  // that space may begin ` r="`
        } else {
          state_ = State::skip;
        }
        return;
      case State::cell_tag: {
        static constexpr std::string_view pattern = " r=\"";
        if (b == static_cast<unsigned char>(pattern[matched_])) {
          if (++matched_ == pattern.size()) {
            state_ = State::reference;
            row_ = column_ = 0;
            reference_bytes_ = 0;
            digits_ = false;
          }
        } else {
          matched_ = b == ' ' ? 1 : 0;
        }
        return;
      }
      case State::reference:
        if (reference_bytes_ >= max_reference_bytes) {
          finish_reference();
          return;
        }
        ++reference_bytes_;
        if (b >= 'A' && b <= 'Z' && !digits_) {
          column_ = saturating_step(column_, 26, b - 64u);
        } else if (b >= '0' && b <= '9') {
          digits_ = true;
          row_ = saturating_step(row_, 10, b - '0');
        } else {
          finish_reference();
        }
        return;
    }
  }

  void finish_reference() {
    if (state_ != State::reference) return;
    state_ = State::skip;
    note_cell(row_, column_);
  }

  void note_cell(std::uint64_t row, std::uint64_t column) {
    if (row == 0 || column == 0) return;
    if (!seen_) {
      min_row_ = max_row_ = row;
      min_column_ = max_column_ = column;
      seen_ = true;
      return;
    }
    min_row_ = std::min(min_row_, row);
    max_row_ = std::max(max_row_, row);
    min_column_ = std::min(min_column_, column);
    max_column_ = std::max(max_column_, column);
  }

  State state_ = State::outside;
  std::size_t piece_bytes_ = 0;
  std::size_t matched_ = 0;
  std::size_t reference_bytes_ = 0;
  bool digits_ = false;
  std::uint64_t row_ = 0;
  std::uint64_t column_ = 0;
  bool seen_ = false;
  std::uint64_t min_row_ = 0, max_row_ = 0, min_column_ = 0, max_column_ = 0;
};

bool is_worksheet_entry(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return name.size() >= 14 && name.starts_with("xl/worksheets/") && name.ends_with(".xml");
}

Status check_package(ooxml::Package& package) {
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const auto name = package.entry_name(i);
    if (!name || !is_worksheet_entry(*name)) continue;
    SheetScanner scanner;
    bool opened = false;
    const Status read = package.stream(
        i, read_buffer_bytes,
        [&scanner](std::string_view piece) {
          scanner.feed(piece);
          return true;
        },
        &opened);
    if (!opened) continue;  // an entry that cannot be opened is skipped
    if (!read.has_value()) return error("read spreadsheet: " + read.error());
    const auto area = scanner.area();
    if (area && *area > max_sheet_cells) {
      return error(
          fmt::format("This spreadsheet is too large to read: a sheet spans more than {} cells.",
                      max_sheet_cells));
    }
  }
  return {};
}

}  // namespace

Status check_sheet_sizes(const std::filesystem::path& path) {
  auto package = ooxml::Package::open(path);
  if (!package) return {};  // not a readable archive: the converter reports it
  return check_package(*package);
}

Status check_sheet_sizes_in_memory(std::string_view bytes) {
  auto package = ooxml::Package::open_memory(bytes);
  if (!package) return {};
  return check_package(*package);
}

}  // namespace mode_files::parser
