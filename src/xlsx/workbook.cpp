/*
 * Opens a workbook package and answers its sheets as values or formulas. Opening reads the sheet
 * list, the date system, the shared strings and the number formats into Impl once; the cells are
 * streamed from the package again at each call. values and formulas make two passes, one that
 * finds the bounding rectangle and one that fills it. The first must count each cell that the
 * second places, since a place outside the rectangle is dropped. Answering false ends a reading;
 * values, formulas and load_shared_strings then look at a flag or text that tells why.
 */
#include "xlsx/workbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "ooxml/package.h"
#include "ooxml/relationships.h"
#include "ooxml/xml.h"
#include "xlsx/detail/formula_shift.h"
#include "xlsx/detail/number_format.h"
#include "xlsx/detail/text.h"
#include "xlsx/sheet_cells.h"

namespace xlsx {
namespace {

using detail::FormatKind;
using ooxml::XmlElement;

// Cell formats and number formats kept: Excel allows 64,000 of each.
constexpr std::size_t max_formats = 64'000;
// Shared formulas whose first cell is remembered, and the text they hold.
constexpr std::size_t max_shared_formulas = 100'000;
constexpr std::size_t max_shared_formula_bytes = std::size_t{16} << 20;

std::string_view trim_ascii(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// from_chars accepts neither leading white space nor a plus sign, so both go first. The whole rest
// must be used: " +1.5e3" gives 1500, while "12 kg", an empty text and a number too large for a
// double give nothing.
std::optional<double> parse_number(std::string_view text) {
  text = trim_ascii(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

using detail::parse_index;

// Only the end of the relationship type is compared, whatever namespace stands before it. A type
// that matches none of these counts as a worksheet.
SheetKind kind_from_type(std::string_view type) {
  if (type.ends_with("/chartsheet")) return SheetKind::chartsheet;
  if (type.ends_with("/dialogsheet")) return SheetKind::dialogsheet;
  if (type.ends_with("/xlMacrosheet") || type.ends_with("/xlIntlMacrosheet") ||
      type.ends_with("/macrosheet")) {
    return SheetKind::macrosheet;
  }
  return SheetKind::worksheet;
}

class Silent : public ooxml::XmlHandler {
 public:
  bool on_end(std::string_view, std::size_t) override { return true; }
  bool on_text(std::string_view) override { return true; }
};

// workbook.xml: the date system and the sheets with their relationship ids.
class WorkbookReader final : public Silent {
 public:
  struct Sheet {
    SheetInfo info;
    std::string relationship;
  };
  bool on_start(const XmlElement& e) override {
    if (e.depth() == 1) {
      is_workbook = e.local_name() == "workbook";
    } else if (e.depth() == 2) {
      in_sheets_ = e.local_name() == "sheets";
      if (e.local_name() == "workbookPr") {
        const std::string_view d1904 = e.attribute("date1904");
        date1904 = d1904 == "1" || d1904 == "true";
      }
    } else if (e.depth() == 3 && in_sheets_ && e.local_name() == "sheet") {
      Sheet sheet;
      sheet.info.name = e.attribute("name");
      const std::string_view state = e.attribute("state");
      sheet.info.visibility = state == "hidden"       ? Visibility::hidden
                              : state == "veryHidden" ? Visibility::very_hidden
                                                      : Visibility::visible;
      sheet.relationship = e.relationship_id();
      sheets.push_back(std::move(sheet));
    }
    return sheets.size() < ooxml::max_relationships;
  }

  bool is_workbook = false;
  bool date1904 = false;
  std::vector<Sheet> sheets;

 private:
  bool in_sheets_ = false;
};

// sharedStrings.xml: each item's text (its own t, or its runs' t; phonetic
// runs left out), into one string.
class SharedStringsReader final : public ooxml::XmlHandler {
 public:
  SharedStringsReader(std::string& text, std::vector<std::uint32_t>& ends)
      : text_(text), ends_(ends) {}
  bool on_start(const XmlElement& e) override {
    const std::size_t depth = e.depth();
    const std::string_view name = e.local_name();
    if (depth == 2) {
      in_item_ = name == "si";
      item_start_ = text_.size();
      cut_ = false;
      run_ = false;
    } else if (in_item_ && depth == 3) {
      run_ = name == "r";
      reading_ = name == "t";
    } else if (in_item_ && depth == 4) {
      // A t at this depth counts only inside r; under rPh run_ is false, which leaves the phonetic
      // text out.
      reading_ = run_ && name == "t";
    }
    depth_ = depth;
    return true;
  }
  bool on_end(std::string_view, std::size_t depth) override {
    depth_ = depth - 1;
    reading_ = false;
    if (depth == 2 && in_item_) {
      in_item_ = false;
      if (ends_.size() >= max_shared_strings) {
        failure = fmt::format("the workbook holds more than {} shared strings", max_shared_strings);
        return false;
      }
      // An item without text still gets an end, equal to the one before; skipping it would shift
      // the index of the strings after it.
      ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    return true;
  }
  bool on_text(std::string_view text) override {
    if (!reading_ || cut_) return true;
    const std::string_view kept =
        detail::prefix_at_char(text, max_cell_text_bytes - (text_.size() - item_start_));
    cut_ = kept.size() < text.size();
    text = kept;
    if (text_.size() + text.size() > max_shared_string_bytes) {
      failure = fmt::format("the workbook's shared strings hold more than {} MiB of text",
                            max_shared_string_bytes >> 20);
      return false;
    }
    text_.append(text);
    return true;
  }

  std::string failure;

 private:
  std::string& text_;
  std::vector<std::uint32_t>& ends_;
  bool in_item_ = false;
  bool run_ = false;
  bool reading_ = false;
  bool cut_ = false;
  std::size_t item_start_ = 0;
  std::size_t depth_ = 0;
};

// styles.xml: the number format of each cell format.
class StylesReader final : public Silent {
 public:
  bool on_start(const XmlElement& e) override {
    const std::size_t depth = e.depth();
    if (depth == 2) {
      section_ = e.local_name();
    } else if (depth == 3 && section_ == "numFmts" && e.local_name() == "numFmt" &&
               custom.size() < max_formats) {
      if (const auto id = parse_index(e.attribute("numFmtId"))) {
        // Only the kind is kept, not the code; for an id defined twice the last definition counts.
        custom[*id] = detail::format_code_kind(e.attribute("formatCode"));
      }
    } else if (depth == 3 && section_ == "cellXfs" && e.local_name() == "xf" &&
               cell_formats.size() < max_formats) {
      // Cells name a format by its position, so an xf without a readable id must still take a
      // place; 0 is a plain built-in format.
      cell_formats.push_back(parse_index(e.attribute("numFmtId")).value_or(0));
    }
    return true;
  }

  std::map<std::uint32_t, FormatKind> custom;
  std::vector<std::uint32_t> cell_formats;

 private:
  std::string section_;
};

// Fills a range whose rectangle is known, charging the texts it takes.
template <class T>
class RangeBuilder {
 public:
  // Both corners are inside: B2 to D5 gives height 4, width 3 and 12 cells. last must not lie
  // above or left of first, and the area has to be checked before, as the cells are allocated
  // here.
  RangeBuilder(CellRef first, CellRef last) {
    range.start = first;
    range.height = last.row - first.row + 1;
    range.width = last.column - first.column + 1;
    range.cells.resize(std::size_t{range.height} * range.width);
  }
  // Places `item`; false once the texts pass max_range_text_bytes. A place
  // outside the rectangle is left out.
  bool place(CellRef ref, T item, std::size_t text_bytes) {
    // The first two tests keep the unsigned subtractions after them from wrapping.
    if (ref.row < range.start.row || ref.column < range.start.column ||
        ref.row - range.start.row >= range.height ||
        ref.column - range.start.column >= range.width) {
      return true;
    }
    // Each placing is charged, so a cell written twice counts twice, though only its last item
    // stays.
    text_ += text_bytes;
    if (text_ > max_range_text_bytes) return false;
    // Row by row: in a range that starts at B2 and is 3 wide, C4 goes to 2 * 3 + 1 = 7.
    range.cells[std::size_t{ref.row - range.start.row} * range.width +
                (ref.column - range.start.column)] = std::move(item);
    return true;
  }
  Range<T> range;

 private:
  std::size_t text_ = 0;
};

Status check_area(const CellBounds& bounds) {
  if (bounds.area() > max_sheet_cells) {
    return error(fmt::format("sheet spans {} cells, more than the reader's {}", bounds.area(),
                             max_sheet_cells));
  }
  return {};
}

std::string range_text_error() {
  return fmt::format("the sheet holds more than {} MiB of text, more than the reader's limit",
                     max_range_text_bytes >> 20);
}

std::size_t text_bytes(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return s->size();
  if (const auto* d = std::get_if<IsoDateTime>(&value)) return d->text.size();
  if (const auto* d = std::get_if<IsoDuration>(&value)) return d->text.size();
  return 0;
}

}  // namespace

namespace {

// The sheet list with each sheet's kind and part, and the date system.
Status read_workbook_part(ooxml::Package& package, std::vector<SheetInfo>& sheets, bool& date1904) {
  const std::string part = ooxml::main_part(package, "xl/workbook.xml");
  WorkbookReader reader;
  BV_TRY(ooxml::read_xml(package, part, reader));
  // Well-formed XML with another root would otherwise pass as a workbook without sheets.
  if (!reader.is_workbook) return error("the file is damaged or is not an Excel workbook");
  date1904 = reader.date1904;
  const auto rels = ooxml::read_relationships(package, part);
  for (auto& sheet : reader.sheets) {
    const auto rel = rels.find(sheet.relationship);
    // A sheet whose relationship is missing stays in the list, so positions still match the
    // workbook's; it gets no part, which cells reports as an error.
    if (rel != rels.end()) {
      sheet.info.kind = kind_from_type(rel->second.type);
      sheet.info.part = rel->second.target;
    }
    sheets.push_back(std::move(sheet.info));
  }
  return {};
}

}  // namespace

Result<std::vector<SheetInfo>> read_sheet_list(ooxml::Package& package) {
  std::vector<SheetInfo> sheets;
  bool date1904 = false;
  BV_TRY(read_workbook_part(package, sheets, date1904));
  return sheets;
}

// Everything but the package is filled by load and only read afterwards. The package has to be set
// before load runs; style_kinds and the shared strings stay empty when the workbook has no such
// part.
struct Workbook::Impl {
  std::optional<ooxml::Package> package;
  std::vector<SheetInfo> sheets;
  bool date1904 = false;
  // The shared strings, one after another; shared_ends[i] ends string i.
  std::string shared_text;
  std::vector<std::uint32_t> shared_ends;
  std::vector<FormatKind> style_kinds;  // by cellXfs index

  Status load();
  Status load_shared_strings(const std::string& part);
  Status load_styles(const std::string& part);
  // The strings "ab", "" and "c" have the ends 2, 2 and 3, so index 2 starts at 2 and is 1 long.
  // The view points into shared_text. An index that is no number or is too large gives nothing.
  std::optional<std::string_view> shared_string(std::string_view index_text) const {
    const auto index = parse_index(trim_ascii(index_text));
    if (!index || *index >= shared_ends.size()) return std::nullopt;
    const std::uint32_t begin = *index == 0 ? 0 : shared_ends[*index - 1];
    return std::string_view(shared_text).substr(begin, shared_ends[*index] - begin);
  }
  FormatKind style_kind(std::string_view s) const {
    const auto index = parse_index(s);
    return index && *index < style_kinds.size() ? style_kinds[*index] : FormatKind::plain;
  }
  // Whether the cell holds a value, without building it.
  bool has_value(const SheetCell& c) const;
  Value cell_value(const SheetCell& c) const;
  Status cells(std::size_t index, const CellVisitor& visit);
};

Status Workbook::Impl::load() {
  BV_TRY(read_workbook_part(*package, sheets, date1904));
  const std::string workbook_part = ooxml::main_part(*package, "xl/workbook.xml");
  for (const auto& [id, rel] : ooxml::read_relationships(*package, workbook_part)) {
    if (rel.type.ends_with("/sharedStrings")) BV_TRY(load_shared_strings(rel.target));
    if (rel.type.ends_with("/styles")) BV_TRY(load_styles(rel.target));
  }
  return {};
}

Status Workbook::Impl::load_shared_strings(const std::string& part) {
  if (!package->find(part)) return {};
  // A second relationship of this type replaces the strings of the first; adding to them would
  // shift the indexes.
  shared_text.clear();
  shared_ends.clear();
  SharedStringsReader reader(shared_text, shared_ends);
  BV_TRY(ooxml::read_xml(*package, part, reader));
  // The reader's own limits end the reading with false, so the reason has to be fetched here.
  if (!reader.failure.empty()) return error(reader.failure);
  shared_text.shrink_to_fit();
  return {};
}

Status Workbook::Impl::load_styles(const std::string& part) {
  if (!package->find(part)) return {};
  StylesReader reader;
  BV_TRY(ooxml::read_xml(*package, part, reader));
  style_kinds.clear();
  for (const std::uint32_t id : reader.cell_formats) {
    // The workbook's definition goes before the built-in meaning of the same id. The result is
    // flat, by cellXfs position, so a cell's style needs one lookup.
    const auto found = reader.custom.find(id);
    style_kinds.push_back(found != reader.custom.end() ? found->second
                                                       : detail::builtin_format_kind(id));
  }
  return {};
}

// Decides which cells count for the rectangle in values and which ones read_values visits. A
// shared string cell whose index leads nowhere has no value.
bool Workbook::Impl::has_value(const SheetCell& c) const {
  if (c.type == "inlineStr") return c.inline_text.has_value();
  if (!c.value) return false;
  if (c.type == "s") return shared_string(*c.value).has_value();
  return true;
}

// The cell's type decides first; the style matters only for the cells left over at the end, which
// are read as numbers. Gives std::monostate exactly where has_value is false, so the two must be
// changed together.
Value Workbook::Impl::cell_value(const SheetCell& c) const {
  const std::string_view type = c.type;
  if (type == "inlineStr") {
    if (!c.inline_text) return std::monostate{};
    return std::string(*c.inline_text);
  }
  if (!c.value) return std::monostate{};
  const std::string_view text = *c.value;
  if (type == "s") {
    const auto shared = shared_string(text);
    if (!shared) return std::monostate{};
    return std::string(*shared);
  }
  if (type == "str") return std::string(text);
  if (type == "b") return trim_ascii(text) == "1" || trim_ascii(text) == "true";
  if (type == "e") return error_from_text(trim_ascii(text)).value_or(ErrorKind::value);
  if (type == "d") {
    const std::string_view iso = trim_ascii(text);
    // ISO 8601 durations start with P ("PT1H30M"), here with an optional minus sign before it;
    // other text is kept as a date and not checked at this point.
    if (iso.starts_with('P') || iso.starts_with("-P")) return IsoDuration{std::string(iso)};
    return IsoDateTime{std::string(iso)};
  }
  const auto number = parse_number(text);
  if (!number) return std::string(text);  // a number cell that is not one keeps its text
  // The serial is kept as written; date1904 is not applied here, so whoever turns it into a
  // calendar date needs that flag too.
  switch (style_kind(c.style)) {
    case FormatKind::date:
      return DateTime{*number, false};
    case FormatKind::duration:
      return DateTime{*number, true};
    case FormatKind::plain:
      break;
  }
  return *number;
}

Status Workbook::Impl::cells(std::size_t index, const CellVisitor& visit) {
  if (index >= sheets.size()) return error("no such sheet");
  const SheetInfo& info = sheets[index];
  if (info.part.empty()) return error(fmt::format("sheet {} has no part", info.name));
  return read_sheet_cells(*package, info.part, visit);
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from Workbook has no Impl: it can be assigned to or destroyed, but its other methods
// must not be called.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open(path));
  return open_package(std::move(package));
}

Result<Workbook> Workbook::open_memory(std::string_view bytes) {
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open_memory(bytes));
  return open_package(std::move(package));
}

Result<Workbook> Workbook::open_package(ooxml::Package package) {
  auto impl = std::make_unique<Impl>();
  // load reads through the package, so it goes in first. When load fails, impl is freed and no
  // Workbook is made.
  impl->package.emplace(std::move(package));
  BV_TRY(impl->load());
  return Workbook(std::move(impl));
}

const std::vector<SheetInfo>& Workbook::sheets() const { return impl_->sheets; }
bool Workbook::date1904() const { return impl_->date1904; }

Status Workbook::read_values(std::size_t index,
                             const std::function<bool(CellRef, const Value&)>& visit) {
  return impl_->cells(index, [&](const SheetCell& c) {
    if (!impl_->has_value(c)) return true;
    // The value is a temporary: a visitor that needs it later must copy it.
    return visit(c.ref, impl_->cell_value(c));
  });
}

Result<Range<Value>> Workbook::values(std::size_t index) {
  // First the rectangle, then the values: nothing is held before the area is
  // known to fit.
  CellBounds bounds;
  BV_TRY(impl_->cells(index, [&](const SheetCell& c) {
    if (impl_->has_value(c)) bounds.add(c.ref);
    return true;
  }));
  if (!bounds.seen) return Range<Value>{};
  BV_TRY(check_area(bounds));
  RangeBuilder<Value> builder(bounds.first, bounds.last);
  bool within = true;
  BV_TRY(read_values(index, [&](CellRef ref, const Value& value) {
    // The answer of place is kept outside, since the false that ends the reading does not tell
    // why.
    within = builder.place(ref, value, text_bytes(value));
    return within;
  }));
  if (!within) return error(range_text_error());
  return std::move(builder.range);
}

Result<Range<std::string>> Workbook::formulas(std::size_t index) {
  // A shared formula is written in full at its first cell only; the group's
  // other cells name it by si and get it moved to their place.
  struct Master {
    CellRef ref;
    std::string text;
  };
  CellBounds bounds;
  // Groups whose full text has been met. A cell that only names its group counts for the rectangle
  // when the full text came earlier in the sheet, the same order the second pass needs.
  std::set<std::string, std::less<>> groups;
  BV_TRY(impl_->cells(index, [&](const SheetCell& c) {
    if (!c.formula) return true;
    const bool shared = c.formula_type == "shared";
    if (!c.formula->empty()) {
      if (shared && groups.size() < max_shared_formulas) groups.emplace(c.formula_group);
      bounds.add(c.ref);
    } else if (shared && groups.contains(c.formula_group)) {
      bounds.add(c.ref);
    }
    return true;
  }));
  if (!bounds.seen) return Range<std::string>{};
  BV_TRY(check_area(bounds));
  std::map<std::string, Master, std::less<>> masters;
  std::size_t master_bytes = 0;
  RangeBuilder<std::string> builder(bounds.first, bounds.last);
  bool within = true;
  BV_TRY(impl_->cells(index, [&](const SheetCell& c) {
    if (!c.formula) return true;
    std::string text(*c.formula);
    if (c.formula_type == "shared") {
      if (!text.empty()) {
        // The first full text of a group stays its master, and bytes are charged only when it was
        // really stored. Past the limits the cell keeps its own formula, but cells that only name
        // the group come out empty.
        if (masters.size() < max_shared_formulas &&
            master_bytes + text.size() <= max_shared_formula_bytes &&
            masters.emplace(std::string(c.formula_group), Master{c.ref, text}).second) {
          master_bytes += text.size();
        }
      } else if (const auto m = masters.find(c.formula_group); m != masters.end()) {
        // Widened to a signed type first, as a cell may lie above or left of its master. "A1*$C$1"
        // written at B2 reads "A4*$C$1" at B5: 3 rows down, 0 columns across.
        text = detail::shift_formula(m->second.text, std::int64_t{c.ref.row} - m->second.ref.row,
                                     std::int64_t{c.ref.column} - m->second.ref.column);
      }
    }
    // A member without a known master leaves its place as the empty string it was made with.
    if (text.empty()) return true;
    // Taken before the call, as the move could empty text before its size is read.
    const std::size_t size = text.size();
    within = builder.place(c.ref, std::move(text), size);
    return within;
  }));
  if (!within) return error(range_text_error());
  return std::move(builder.range);
}

}  // namespace xlsx
