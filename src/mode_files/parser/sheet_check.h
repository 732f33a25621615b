// The spreadsheet pre-check: the area each worksheet's cells span, measured by
// streaming the sheet XML through an 8 KiB buffer without building the workbook,
// so an oversized workbook is refused before the converter loads it. Archive
// entries are inflated under ooxml's zip-bomb caps. Blocking file I/O; any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

// Most cells a worksheet's bounding rectangle may span.
inline constexpr std::uint64_t max_sheet_cells = 2'000'000;

// Passes when every worksheet fits, and also when the file is no readable ZIP
// (the converter reports that). Fails with "This spreadsheet is too large to
// read: ..." or "read spreadsheet: {}" when an entry cannot be inflated.
Status check_sheet_sizes(const std::filesystem::path& path);
// The same on a workbook in memory.
Status check_sheet_sizes_in_memory(std::string_view bytes);

}  // namespace mode_files::parser
