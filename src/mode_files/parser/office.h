// Office documents (DOCX, PPTX, XLSX, CSV) to Markdown through our converter,
// with the spreadsheet pre-check first for .xlsx files. The converter writes at
// most its output budget (4 MiB, beyond every reader's limit) and says when it
// stopped there. Blocking; any thread.
#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"

namespace mode_files::parser {

struct OfficeText {
  std::string markdown;    // not normalised
  bool truncated = false;  // the document's Markdown runs past the converter's budget
};

// The converter's Markdown. Errors: the pre-check's text, or
// "officemd failed on Some(\"name\"): " and the converter's error.
Result<OfficeText> convert_office_document(const std::filesystem::path& path);

// The same, the Markdown alone: a document longer than the budget comes back
// as its first part (callers that keep less clip it further).
Result<std::string> parse_office_document(const std::filesystem::path& path);

}  // namespace mode_files::parser
