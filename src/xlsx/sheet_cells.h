// The one reader of a worksheet's cells: the workbook reader and the
// conversion's sheet-size check both see a sheet's cells through it, so they
// always agree on which cells there are and where they stand. The sheet XML is
// read as a stream (any quoting, namespace prefix or white space the XML
// allows); a cell is a `c` element of a `row` of the sheet's `sheetData`. Its
// place is its own reference (`r`, "B3") when that is a valid one, otherwise
// the column after the previous cell of its row; a row's number is its own `r`
// or the one after the previous row. Cells that would fall outside the largest
// sheet (1,048,576 rows by 16,384 columns) are left out. A cell's texts (value,
// inline string, formula) are cut at max_cell_text_bytes.
//
// Pure computation over the bytes fed (SheetCells) or blocking inflation
// (read_sheet_cells); one thread at a time per reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ooxml/xml.h"
#include "xlsx/cell.h"

namespace ooxml {
class Package;
}

namespace xlsx {

// A cell may hold 32,767 characters; at four bytes each, no valid cell text is
// longer than this.
inline constexpr std::size_t max_cell_text_bytes = 32'767 * 4;

// A cell as the sheet writes it; the views live during the visit only.
struct SheetCell {
  CellRef ref;
  std::string_view type;                  // t: "s", "str", "inlineStr", "b", "e", "d", "n" or ""
  std::string_view style;                 // s: the index of its cell format, or ""
  std::optional<std::string_view> value;  // <v>
  std::optional<std::string_view> inline_text;  // <is>: its text, runs joined
  std::optional<std::string_view> formula;      // <f>
  std::string_view formula_type;                // f's t ("shared", "array" ...)
  std::string_view formula_group;               // f's si
};

// Answers false to stop the reading.
using CellVisitor = std::function<bool(const SheetCell&)>;

// An XML handler that finds the cells of a worksheet part, for callers that
// feed the part themselves (an ooxml::XmlStream over its pieces).
class SheetCells final : public ooxml::XmlHandler {
 public:
  explicit SheetCells(CellVisitor visit);
  bool on_start(const ooxml::XmlElement& element) override;
  bool on_end(std::string_view local_name, std::size_t depth) override;
  bool on_text(std::string_view text) override;

 private:
  enum class In { nothing, value, inline_text, formula };
  bool cell_start(const ooxml::XmlElement& element);
  void collect(std::string& into, bool& cut, std::string_view text);

  CellVisitor visit_;
  bool in_data_ = false;  // inside sheetData
  std::int64_t row_ = -1;
  std::int64_t column_ = -1;
  // The cell being read.
  bool in_cell_ = false;
  bool skip_cell_ = false;
  CellRef ref_;
  std::string type_, style_, formula_type_, formula_group_;
  std::string value_, inline_text_, formula_;
  bool value_cut_ = false, inline_cut_ = false, formula_cut_ = false;
  bool has_value_ = false, has_inline_ = false, has_formula_ = false;
  In in_ = In::nothing;
  bool run_ = false;            // inside a run of the inline string
  std::size_t text_depth_ = 0;  // depth of the element whose character data is read
  std::size_t current_ = 0;     // depth of the innermost open element
};

// Reads the cells of the package's part `part`, in document order.
Status read_sheet_cells(ooxml::Package& package, std::string_view part, const CellVisitor& visit);

}  // namespace xlsx
