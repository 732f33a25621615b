/*
 * Runs the converter on a document and carries its truncation flag along with the Markdown. One
 * entry point returns both, and the other is built on it and keeps the text alone.
 */
#include "mode_files/parser/office.h"

#include <fmt/format.h>

#include <algorithm>

#include "logging/logging.h"
#include "mode_files/parser/detail/log_file.h"
#include "mode_files/parser/sheet_check.h"
#include "office/convert.h"

namespace mode_files::parser {

Result<OfficeText> convert_office_document(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only ASCII letters are folded, whatever the locale: ".XLSX" becomes ".xlsx" and gets the
  // pre-check too.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  // Has to come before the conversion, so that a refused workbook never reaches the converter.
  if (extension == ".xlsx") BV_TRY(check_sheet_sizes(path));
  auto markdown = office::to_markdown(path);
  const std::string file = detail::log_file(path);
  if (!markdown) {
    return error(
        fmt::format("{} failed on {}: {}", office::converter_name, file, markdown.error()));
  }
  if (markdown->truncated) {
    logging::write("[parser] {} returned {} chars from {}, cut at its {} byte budget",
                   office::converter_name, markdown->text.size(), file,
                   office::default_max_output_bytes);
  } else {
    logging::write("[parser] {} returned {} chars from {}", office::converter_name,
                   markdown->text.size(), file);
  }
  // The text is moved out only now, after the log lines have read its size.
  return OfficeText{std::move(markdown->text), markdown->truncated};
}

Result<std::string> parse_office_document(const std::filesystem::path& path) {
  // The truncation flag is lost here; a caller that must refuse cut documents needs
  // convert_office_document.
  BV_ASSIGN_OR_RETURN(OfficeText text, convert_office_document(path));
  return std::move(text.markdown);
}

}  // namespace mode_files::parser
