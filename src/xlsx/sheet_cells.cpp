/*
 * Turns the XML events of a worksheet into one visitor call per cell. on_start follows the nesting
 * by depth and picks what is being read, on_text adds character data to the matching buffer, and
 * on_end hands the finished cell over when its c element closes. row_ and column_ count from 0 and
 * carry the position from cell to cell, so elements without a reference can be placed. The buffers
 * are members that cell_start clears for the next cell.
 */
#include "xlsx/sheet_cells.h"

#include "ooxml/package.h"
#include "xlsx/detail/text.h"

namespace xlsx {
namespace {

// Depths in a worksheet part: the root, sheetData, row, c, then the cell's
// children (v, f, is) and the inline string's t, r and the run's t.
constexpr std::size_t data_depth = 2;
constexpr std::size_t row_depth = 3;
constexpr std::size_t cell_depth = 4;
constexpr std::size_t cell_child_depth = 5;

constexpr std::int64_t sheet_rows = 1'048'576;
constexpr std::int64_t sheet_columns = 16'384;

}  // namespace

SheetCells::SheetCells(CellVisitor visit) : visit_(std::move(visit)) {}

bool SheetCells::on_start(const ooxml::XmlElement& e) {
  const std::size_t depth = e.depth();
  const std::string_view name = e.local_name();
  if (depth == data_depth) {
    in_data_ = name == "sheetData";
  } else if (depth == row_depth) {
    if (in_data_ && name == "row") {
      const auto given = detail::parse_index(e.attribute("r"));
      // With row_ starting at -1, a first row without a usable r becomes row 0; r="5" gives row 4,
      // and r="0" counts as missing.
      row_ = given && *given > 0 ? std::int64_t{*given} - 1 : row_ + 1;
      column_ = -1;
    }
  } else if (depth == cell_depth) {
    if (in_data_ && name == "c") return cell_start(e);
  } else if (in_cell_ && !skip_cell_) {
    // A new child stops the collecting; the branches below turn it on again only for an element
    // whose text belongs to the cell.
    text_depth_ = 0;
    if (depth == cell_child_depth) {
      in_ = In::nothing;
      if (name == "v") {
        has_value_ = true;
        in_ = In::value;
        text_depth_ = depth;
      } else if (name == "f") {
        has_formula_ = true;
        in_ = In::formula;
        text_depth_ = depth;
        formula_type_ = e.attribute("t");
        formula_group_ = e.attribute("si");
      } else if (name == "is") {
        has_inline_ = true;
        in_ = In::inline_text;
      }
    } else if (in_ == In::inline_text) {
      // The inline string's own text (is/t) or a run's text (is/r/t); the
      // phonetic runs (rPh) are not part of it.
      if (name == "r" && depth == cell_child_depth + 1) {
        run_ = true;
      } else if (name == "rPh" && depth == cell_child_depth + 1) {
        run_ = false;
      } else if (name == "t" &&
                 (depth == cell_child_depth + 1 || (depth == cell_child_depth + 2 && run_))) {
        text_depth_ = depth;
      }
    }
  }
  current_ = depth;
  return true;
}

bool SheetCells::cell_start(const ooxml::XmlElement& e) {
  // on_start returns straight from this call, so its own update of current_ is not reached.
  current_ = cell_depth;
  in_cell_ = true;
  skip_cell_ = false;
  has_value_ = has_inline_ = has_formula_ = false;
  value_.clear();
  inline_text_.clear();
  formula_.clear();
  value_cut_ = inline_cut_ = formula_cut_ = false;
  formula_type_.clear();
  formula_group_.clear();
  in_ = In::nothing;
  text_depth_ = 0;
  run_ = false;
  // The cell's three attributes in one pass over its attributes.
  std::string_view r, t, s;
  for (const ooxml::XmlAttribute& a : e.attributes()) {
    std::string_view name = a.name;
    if (const auto colon = name.find(':'); colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
    }
    if (name.size() != 1) continue;
    // Null data marks an attribute not met yet, so the first of two attributes with the same local
    // name is kept.
    if (name[0] == 'r' && r.data() == nullptr) r = a.value;
    if (name[0] == 't' && t.data() == nullptr) t = a.value;
    if (name[0] == 's' && s.data() == nullptr) s = a.value;
  }
  if (const auto parsed = parse_ref(r)) {
    ref_ = *parsed;
    // A cell's own reference also moves the row, so later cells and rows that have none go on from
    // there.
    row_ = ref_.row;
  } else if (column_ + 1 >= sheet_columns || row_ < 0 || row_ >= sheet_rows) {
    // in_cell_ stays set: the children are ignored and on_end closes the cell without a visit.
    // row_ is still -1 when a c comes before the first row.
    skip_cell_ = true;
    return true;
  } else {
    ref_ = CellRef{static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(column_ + 1)};
  }
  column_ = ref_.column;
  type_ = t;
  style_ = s;
  return true;
}

bool SheetCells::on_end(std::string_view, std::size_t depth) {
  current_ = depth - 1;
  if (depth == data_depth) {
    in_data_ = false;
  } else if (depth == cell_depth && in_cell_) {
    in_cell_ = false;
    if (skip_cell_) return true;
    SheetCell cell;
    // The views point into this object's buffers, which the next cell_start clears. An empty v
    // still counts as a value, of length 0.
    cell.ref = ref_;
    cell.type = type_;
    cell.style = style_;
    if (has_value_) cell.value = value_;
    if (has_inline_) cell.inline_text = inline_text_;
    if (has_formula_) {
      cell.formula = formula_;
      cell.formula_type = formula_type_;
      cell.formula_group = formula_group_;
    }
    return visit_(cell);
  } else if (depth == cell_child_depth) {
    in_ = In::nothing;
  }
  if (depth == text_depth_) text_depth_ = 0;
  return true;
}

bool SheetCells::on_text(std::string_view text) {
  if (!in_cell_ || skip_cell_ || text_depth_ == 0 || current_ != text_depth_) return true;
  switch (in_) {
    case In::value:
      collect(value_, value_cut_, text);
      break;
    case In::inline_text:
      collect(inline_text_, inline_cut_, text);
      break;
    case In::formula:
      collect(formula_, formula_cut_, text);
      break;
    case In::nothing:
      break;
  }
  return true;
}

void SheetCells::collect(std::string& into, bool& cut, std::string_view text) {
  if (cut) return;
  // into never grows past max_cell_text_bytes, so the subtraction cannot wrap. With 2 bytes of
  // room a 3-byte character is dropped whole, and cut keeps a later, shorter piece from being
  // joined on after the gap.
  const std::string_view kept = detail::prefix_at_char(text, max_cell_text_bytes - into.size());
  // Once cut, nothing more of this text is kept.
  cut = kept.size() < text.size();
  into.append(kept);
}

Status read_sheet_cells(ooxml::Package& package, std::string_view part, const CellVisitor& visit) {
  SheetCells cells(visit);
  return ooxml::read_xml(package, part, cells);
}

}  // namespace xlsx
