/*
 * Picks a reader by MIME type alone, not by file extension, then sends the raw text through the
 * shared passes. The first error on the way ends the call and is returned.
 */
#include "mode_files/parser/parse.h"

#include <fmt/format.h>

#include "mode_files/parser/normalize.h"
#include "mode_files/parser/office.h"
#include "mode_files/parser/pdf.h"
#include "mode_files/parser/text.h"

namespace mode_files::parser {

Result<std::string> parse_to_text(const std::filesystem::path& path, std::string_view mime) {
  Result<std::string> raw;
  if (mime == mime_text || mime == mime_markdown) {
    raw = parse_text(path);
  } else if (mime == mime_csv || mime == mime_docx || mime == mime_pptx || mime == mime_xlsx) {
    BV_ASSIGN_OR_RETURN(OfficeText office, convert_office_document(path));
    // The converter stopped at its budget, far beyond the limit: the whole
    // text would be longer still, and it is refused, never cut.
    if (office.truncated) {
      return error(fmt::format("parser: file exceeds {} char limit (more than {} chars produced)",
                               max_text_bytes, office.markdown.size()));
    }
    raw = std::move(office.markdown);
  } else if (mime == mime_pdf) {
    raw = parse_pdf(path);
  } else {
    return error(fmt::format(
        "parser: unsupported mime '{}' (expected pdf/txt/md/docx/xlsx/pptx/csv)", mime));
  }
  // A failed text or PDF read is passed on unchanged.
  if (!raw) return raw;
  BV_ASSIGN_OR_RETURN(std::string text, normalize_text(*raw));
  // Headings are sought after normalisation, once control characters are gone and runs of spaces
  // are single.
  if (mime == mime_pdf) text = pdf_heading_pass(text);
  // Comes last, so the "## " prefixes count too: a PDF text just under the limit can be refused
  // because of them.
  BV_TRY(check_text_size(text));
  return text;
}

}  // namespace mode_files::parser
