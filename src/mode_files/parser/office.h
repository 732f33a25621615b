// Office documents (DOCX, PPTX, XLSX, CSV) to Markdown through our converter,
// with the spreadsheet pre-check first for .xlsx files. Blocking; any thread.
#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"

namespace mode_files::parser {

// The converter's Markdown, not normalised. Errors: the pre-check's text, or
// "officemd failed on Some(\"name\"): " and the converter's error.
Result<std::string> parse_office_document(const std::filesystem::path& path);

}  // namespace mode_files::parser
