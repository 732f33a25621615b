#include "xlsx/workbook.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "ooxml/package.h"
#include "ooxml/xml.h"
#include "xlsx/detail/formula_shift.h"
#include "xlsx/detail/number_format.h"

namespace xlsx {
namespace {

using detail::FormatKind;

// A rectangle larger than this is refused instead of allocated: callers check
// the area first (the 2,000,000-cell limit of the document conversion), this
// keeps the reader safe on its own.
constexpr std::uint64_t max_range_cells = std::uint64_t{1} << 24;

std::string_view trim_ascii(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::optional<double> parse_number(std::string_view text) {
  text = trim_ascii(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_index(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The text of a shared string or inline string item: its own <t>, or the <t> of
// its runs; phonetic runs (rPh) are not part of the text.
std::string item_text(const pugi::xml_node& item) {
  std::string out;
  for (const pugi::xml_node& part : item.children()) {
    const std::string_view name = ooxml::local_name(part);
    if (name == "t") {
      out += part.text().get();
    } else if (name == "r") {
      out += ooxml::child(part, "t").text().get();
    }
  }
  return out;
}

SheetKind kind_from_type(std::string_view type) {
  if (type.ends_with("/chartsheet")) return SheetKind::chartsheet;
  if (type.ends_with("/dialogsheet")) return SheetKind::dialogsheet;
  if (type.ends_with("/xlMacrosheet") || type.ends_with("/xlIntlMacrosheet") ||
      type.ends_with("/macrosheet")) {
    return SheetKind::macrosheet;
  }
  return SheetKind::worksheet;
}

struct Positioned {
  CellRef ref;
  std::size_t item;  // index into the sheet's values or formulas
};

template <class T>
Result<Range<T>> to_range(const std::vector<Positioned>& placed, std::vector<T>& items) {
  Range<T> range;
  if (placed.empty()) return range;
  std::uint32_t r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
  for (const auto& p : placed) {
    r0 = std::min(r0, p.ref.row);
    c0 = std::min(c0, p.ref.column);
    r1 = std::max(r1, p.ref.row);
    c1 = std::max(c1, p.ref.column);
  }
  const std::uint64_t height = std::uint64_t{r1} - r0 + 1;
  const std::uint64_t width = std::uint64_t{c1} - c0 + 1;
  if (height * width > max_range_cells) {
    return error(fmt::format("sheet spans {} cells, more than the reader's {}", height * width,
                             max_range_cells));
  }
  range.start = CellRef{r0, c0};
  range.height = static_cast<std::uint32_t>(height);
  range.width = static_cast<std::uint32_t>(width);
  range.cells.resize(static_cast<std::size_t>(height * width));
  for (const auto& p : placed) {
    range.cells[std::size_t{p.ref.row - r0} * range.width + (p.ref.column - c0)] =
        std::move(items[p.item]);
  }
  return range;
}

}  // namespace

struct Workbook::Impl {
  std::unique_ptr<std::string> memory;  // unused for files
  std::optional<ooxml::Package> package;
  std::vector<SheetInfo> sheets;
  bool date1904 = false;
  std::vector<std::string> shared_strings;
  std::vector<FormatKind> style_kinds;  // by cellXfs index

  Status load();
  Status load_shared_strings(const std::string& part);
  Status load_styles(const std::string& part);
  FormatKind style_kind(std::string_view s) const {
    const auto index = parse_index(s);
    return index && *index < style_kinds.size() ? style_kinds[*index] : FormatKind::plain;
  }
  Value cell_value(const pugi::xml_node& c) const;
  Status walk_cells(std::size_t index,
                    const std::function<void(CellRef, const pugi::xml_node&)>& visit);
};

Status Workbook::Impl::load() {
  // The workbook part is named by the package's main relationship.
  std::string workbook_part = "xl/workbook.xml";
  for (const auto& [id, rel] : ooxml::read_relationships(*package, "")) {
    if (rel.type.ends_with("/officeDocument") && !rel.external) workbook_part = rel.target;
  }
  BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(*package, workbook_part));
  const pugi::xml_node workbook = ooxml::child(*doc, "workbook");
  if (!workbook) return error("the workbook part has no workbook element");
  const std::string_view d1904 = ooxml::attribute(ooxml::child(workbook, "workbookPr"), "date1904");
  date1904 = d1904 == "1" || d1904 == "true";

  const auto rels = ooxml::read_relationships(*package, workbook_part);
  for (const pugi::xml_node& sheet : ooxml::child(workbook, "sheets").children()) {
    if (ooxml::local_name(sheet) != "sheet") continue;
    SheetInfo info;
    info.name = ooxml::attribute(sheet, "name");
    const std::string_view state = ooxml::attribute(sheet, "state");
    info.visibility = state == "hidden"       ? Visibility::hidden
                      : state == "veryHidden" ? Visibility::very_hidden
                                              : Visibility::visible;
    const auto rel = rels.find(std::string(ooxml::relationship_id(sheet)));
    if (rel != rels.end()) {
      info.kind = kind_from_type(rel->second.type);
      info.part = rel->second.target;
    }
    sheets.push_back(std::move(info));
  }
  for (const auto& [id, rel] : rels) {
    if (rel.type.ends_with("/sharedStrings")) BV_TRY(load_shared_strings(rel.target));
    if (rel.type.ends_with("/styles")) BV_TRY(load_styles(rel.target));
  }
  return {};
}

Status Workbook::Impl::load_shared_strings(const std::string& part) {
  if (!package->find(part)) return {};
  BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(*package, part));
  for (const pugi::xml_node& si : ooxml::child(*doc, "sst").children()) {
    if (ooxml::local_name(si) == "si") shared_strings.push_back(item_text(si));
  }
  return {};
}

Status Workbook::Impl::load_styles(const std::string& part) {
  if (!package->find(part)) return {};
  BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(*package, part));
  const pugi::xml_node sheet = ooxml::child(*doc, "styleSheet");
  std::map<std::uint32_t, FormatKind> custom;
  for (const pugi::xml_node& f : ooxml::child(sheet, "numFmts").children()) {
    if (const auto id = parse_index(ooxml::attribute(f, "numFmtId"))) {
      custom[*id] = detail::format_code_kind(ooxml::attribute(f, "formatCode"));
    }
  }
  for (const pugi::xml_node& xf : ooxml::child(sheet, "cellXfs").children()) {
    if (ooxml::local_name(xf) != "xf") continue;
    const auto id = parse_index(ooxml::attribute(xf, "numFmtId")).value_or(0);
    const auto found = custom.find(id);
    style_kinds.push_back(found != custom.end() ? found->second : detail::builtin_format_kind(id));
  }
  return {};
}

Value Workbook::Impl::cell_value(const pugi::xml_node& c) const {
  const std::string_view type = ooxml::attribute(c, "t");
  const pugi::xml_node v = ooxml::child(c, "v");
  if (type == "inlineStr") {
    const pugi::xml_node is = ooxml::child(c, "is");
    if (!is) return std::monostate{};
    return item_text(is);
  }
  if (!v) return std::monostate{};
  const std::string_view text = v.text().get();
  if (type == "s") {
    const auto index = parse_index(trim_ascii(text));
    if (!index || *index >= shared_strings.size()) return std::monostate{};
    return shared_strings[*index];
  }
  if (type == "str") return std::string(text);
  if (type == "b") return trim_ascii(text) == "1" || trim_ascii(text) == "true";
  if (type == "e") return error_from_text(trim_ascii(text)).value_or(ErrorKind::value);
  if (type == "d") {
    const std::string_view iso = trim_ascii(text);
    if (iso.starts_with('P') || iso.starts_with("-P")) return IsoDuration{std::string(iso)};
    return IsoDateTime{std::string(iso)};
  }
  const auto number = parse_number(text);
  if (!number) return std::string(text);  // a number cell that is not one keeps its text
  switch (style_kind(ooxml::attribute(c, "s"))) {
    case FormatKind::date:
      return DateTime{*number, false};
    case FormatKind::duration:
      return DateTime{*number, true};
    case FormatKind::plain:
      break;
  }
  return *number;
}

Status Workbook::Impl::walk_cells(
    std::size_t index, const std::function<void(CellRef, const pugi::xml_node&)>& visit) {
  if (index >= sheets.size()) return error("no such sheet");
  const SheetInfo& info = sheets[index];
  if (info.part.empty()) return error(fmt::format("sheet {} has no part", info.name));
  BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(*package, info.part));
  const pugi::xml_node root = doc->first_child();
  const pugi::xml_node data = ooxml::child(root, "sheetData");
  std::int64_t row = -1;
  for (const pugi::xml_node& r : data.children()) {
    if (ooxml::local_name(r) != "row") continue;
    const auto given = parse_index(ooxml::attribute(r, "r"));
    row = given && *given > 0 ? std::int64_t{*given} - 1 : row + 1;
    std::int64_t column = -1;
    for (const pugi::xml_node& c : r.children()) {
      if (ooxml::local_name(c) != "c") continue;
      CellRef ref{};
      if (const auto parsed = parse_ref(ooxml::attribute(c, "r"))) {
        ref = *parsed;
        row = ref.row;
      } else {
        if (column + 1 >= 16'384 || row < 0 || row >= 1'048'576) continue;
        ref = CellRef{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column + 1)};
      }
      column = ref.column;
      visit(ref, c);
    }
  }
  return {};
}

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::filesystem::path& path) {
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open(path));
  auto impl = std::make_unique<Impl>();
  impl->package.emplace(std::move(package));
  BV_TRY(impl->load());
  return Workbook(std::move(impl));
}

Result<Workbook> Workbook::open_memory(std::string_view bytes) {
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open_memory(bytes));
  auto impl = std::make_unique<Impl>();
  impl->package.emplace(std::move(package));
  BV_TRY(impl->load());
  return Workbook(std::move(impl));
}

const std::vector<SheetInfo>& Workbook::sheets() const { return impl_->sheets; }
bool Workbook::date1904() const { return impl_->date1904; }

Result<Range<Value>> Workbook::values(std::size_t index) {
  std::vector<Value> items;
  std::vector<Positioned> placed;
  BV_TRY(impl_->walk_cells(index, [&](CellRef ref, const pugi::xml_node& c) {
    Value value = impl_->cell_value(c);
    if (std::holds_alternative<std::monostate>(value)) return;
    placed.push_back(Positioned{ref, items.size()});
    items.push_back(std::move(value));
  }));
  return to_range(placed, items);
}

Result<Range<std::string>> Workbook::formulas(std::size_t index) {
  struct Master {
    CellRef ref;
    std::string text;
  };
  std::map<std::string, Master, std::less<>> masters;  // shared formulas by si
  std::vector<std::string> items;
  std::vector<Positioned> placed;
  BV_TRY(impl_->walk_cells(index, [&](CellRef ref, const pugi::xml_node& c) {
    const pugi::xml_node f = ooxml::child(c, "f");
    if (!f) return;
    std::string text = f.text().get();
    if (ooxml::attribute(f, "t") == "shared") {
      const std::string si(ooxml::attribute(f, "si"));
      if (!text.empty()) {
        masters.emplace(si, Master{ref, text});
      } else if (const auto m = masters.find(si); m != masters.end()) {
        text = detail::shift_formula(m->second.text, std::int64_t{ref.row} - m->second.ref.row,
                                     std::int64_t{ref.column} - m->second.ref.column);
      }
    }
    if (text.empty()) return;
    placed.push_back(Positioned{ref, items.size()});
    items.push_back(std::move(text));
  }));
  return to_range(placed, items);
}

}  // namespace xlsx
