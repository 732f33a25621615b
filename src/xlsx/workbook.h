// Reading .xlsx and .xlsm workbooks: the sheet list (name, kind, visibility), the
// date system, and for a worksheet its value range and its formula range, or
// its values one by one. Cell values keep their kind: numbers, texts (shared or
// inline), booleans, error values, ISO 8601 date and duration texts, and
// numbers formatted as dates or durations (by the built-in or the workbook's
// own number formats), which are date-time serials under the workbook's date
// system. Every part is read as a stream through ooxml's caps, and the cells
// through the one cell reader (sheet_cells.h). Budgets, checked while reading:
// the shared strings' text and count, a cell's text (max_cell_text_bytes), a
// range's area (max_sheet_cells) and the text it holds (max_range_text_bytes);
// a range is filled only once its area is known to fit, so a shared string
// named by many cells costs its size once per cell only up to that budget.
//
// Blocking file I/O and parsing: call from a worker thread. A Workbook is used by
// one thread at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "xlsx/cell.h"

namespace ooxml {
class Package;
}

namespace xlsx {

enum class SheetKind { worksheet, chartsheet, dialogsheet, macrosheet };
enum class Visibility { visible, hidden, very_hidden };

// Most cells a value or formula range may span (every cell of its bounding
// rectangle, filled or not): the document conversion refuses larger sheets.
inline constexpr std::uint64_t max_sheet_cells = 2'000'000;
// Most bytes of text one range may hold.
inline constexpr std::size_t max_range_text_bytes = std::size_t{32} << 20;
// Most bytes of text and most entries of the shared strings.
inline constexpr std::size_t max_shared_string_bytes = std::size_t{64} << 20;
inline constexpr std::size_t max_shared_strings = std::size_t{8} << 20;

struct SheetInfo {
  std::string name;
  SheetKind kind = SheetKind::worksheet;
  Visibility visibility = Visibility::visible;
  std::string part;  // the sheet's part name in the package
};

// The workbook's sheet list alone, without its shared strings or styles (for
// the conversion's sheet-size check).
Result<std::vector<SheetInfo>> read_sheet_list(ooxml::Package& package);

class Workbook {
 public:
  // Opens the workbook; the error names what could not be read.
  static Result<Workbook> open(const std::filesystem::path& path);
  // The same for a workbook held in memory; `bytes` must outlive the Workbook.
  static Result<Workbook> open_memory(std::string_view bytes);
  // The same on an opened package, which the Workbook keeps.
  static Result<Workbook> open_package(ooxml::Package package);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // In the workbook's order.
  const std::vector<SheetInfo>& sheets() const;
  // True for the 1904 date system (serial 0 = 1904-01-01).
  bool date1904() const;

  // The values of sheet `index` (a worksheet or macro sheet).
  Result<Range<Value>> values(std::size_t index);
  // The formulas of sheet `index`, without their leading "="; a cell of a shared
  // formula gets the formula moved to its own place.
  Result<Range<std::string>> formulas(std::size_t index);
  // The non-empty values of sheet `index` one by one, in the sheet's order (a
  // later cell at the same place comes later), without building a range; stops
  // when `visit` answers false.
  Status read_values(std::size_t index,
                     const std::function<bool(CellRef ref, const Value& value)>& visit);

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xlsx
