#include "mode_files/parser/sheet_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ooxml/package.h"
#include "ooxml/xml.h"
#include "xlsx/sheet_cells.h"
#include "xlsx/workbook.h"

namespace mode_files::parser {
namespace {

static_assert(max_sheet_cells == xlsx::max_sheet_cells,
              "the check refuses what the reader would refuse");

// The inflated sheet XML reaches the cell reader in pieces of this size.
constexpr std::size_t read_piece_bytes = 64 * 1024;

bool is_worksheet_entry(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return name.size() >= 14 && name.starts_with("xl/worksheets/") && name.ends_with(".xml");
}

// The entries to examine, in archive order: every sheet part the workbook
// names (wherever it lies) and every entry under xl/worksheets/.
std::vector<std::size_t> sheet_entries(ooxml::Package& package) {
  std::set<std::string> named;
  if (auto sheets = xlsx::read_sheet_list(package)) {
    for (const xlsx::SheetInfo& sheet : *sheets) {
      if (!sheet.part.empty()) named.insert(sheet.part);
    }
  }
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const auto name = package.entry_name(i);
    if (name && (named.contains(*name) || is_worksheet_entry(*name))) entries.push_back(i);
  }
  return entries;
}

Status check_package(ooxml::Package& package) {
  for (const std::size_t entry : sheet_entries(package)) {
    xlsx::CellBounds bounds;  // of every cell, empty or not
    bool over = false;
    xlsx::SheetCells cells([&](const xlsx::SheetCell& cell) {
      bounds.add(cell.ref);
      over = bounds.area() > max_sheet_cells;
      return !over;
    });
    ooxml::XmlStream stream(cells);
    bool well_formed = true;
    bool opened = false;
    const Status read = package.stream(
        entry, read_piece_bytes,
        [&](std::string_view piece) {
          // XML the reader cannot follow ends the scan of this sheet with the
          // cells seen so far; the converter reports it.
          well_formed = stream.feed(piece).has_value();
          return well_formed && !stream.stopped();
        },
        &opened);
    if (!opened) continue;  // an entry that cannot be opened is skipped
    if (!read.has_value()) return error("read spreadsheet: " + read.error());
    if (over) {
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
