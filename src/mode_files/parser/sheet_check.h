// The spreadsheet pre-check: the area each worksheet's cells span, every cell
// of the bounding rectangle counted, filled or not. The sheets are those the
// workbook names (wherever their parts lie) and every entry under
// xl/worksheets/; their cells are found by the spreadsheet reader's own cell
// reader (xlsx/sheet_cells.h), so the check and the reader never disagree on
// what a cell is or where it stands. The sheet XML is streamed and only four
// numbers are kept per sheet, so an oversized workbook is refused before
// anything is built; the scan of a sheet ends as soon as it is over the limit.
// Archive entries are inflated under ooxml's zip-bomb caps. Blocking file I/O;
// any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

// Most cells a worksheet's bounding rectangle may span: the reader's own limit.
inline constexpr std::uint64_t max_sheet_cells = 2'000'000;

// Passes when every worksheet fits, and also when the file is no readable ZIP
// or a sheet's XML is broken (the converter reports those). Fails with "This
// spreadsheet is too large to read: ..." or "read spreadsheet: {}" when an
// entry cannot be inflated.
Status check_sheet_sizes(const std::filesystem::path& path);
// The same on a workbook in memory.
Status check_sheet_sizes_in_memory(std::string_view bytes);

}  // namespace mode_files::parser
