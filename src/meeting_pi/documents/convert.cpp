/*
 * The kind is looked up in a table that pairs its name with a size limit and a converter. File
 * type and size are checked on the opened file before the converter gets a path to it, so an
 * oversized file is refused without being parsed. The overload that takes a path opens the file
 * and joins the same route.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "meeting_pi/documents/documents.h"
#include "meeting_pi/documents/image.h"
#include "meeting_pi/documents/pdf.h"
#include "meeting_pi/documents/spreadsheet.h"
#include "mode_files/parser/office.h"

namespace meeting_pi::documents {
namespace {

struct Kind;
Result<nlohmann::json> convert_office_document(const std::filesystem::path& path);

struct Kind {
  std::string_view name;
  std::uint64_t limit;
  Result<nlohmann::json> (*run)(const std::filesystem::path&);
};

constexpr Kind kinds[] = {
    {"pdf", pdf_limit, [](const std::filesystem::path& p) { return convert_pdf(p); }},
    {"image", image_limit, convert_image},
    {"document", document_limit, convert_office_document},
    {"spreadsheet", spreadsheet_limit, convert_spreadsheet},
};

// Office documents through the mode files' converter, its failure text unchanged.
Result<nlohmann::json> convert_office_document(const std::filesystem::path& path) {
  BV_ASSIGN_OR_RETURN(std::string markdown, mode_files::parser::parse_office_document(path));
  return nlohmann::json{{"kind", "document"}, {"markdown", clip(std::move(markdown))}};
}

}  // namespace

Result<nlohmann::json> convert(OpenedDocument& document, std::string_view kind) {
  const Result<struct stat> info = document.file.metadata();
  // A pipe, a socket or a device would hold the converter that opens it.
  if (!info || !(S_ISREG(info->st_mode) || S_ISDIR(info->st_mode))) {
    return error("document not readable");
  }
  for (const Kind& k : kinds) {
    if (k.name != kind) continue;
    const auto size = static_cast<std::uint64_t>(info->st_size);
    // The message shows whole megabytes rounded down, so a PDF of 52,428,801 bytes, one over the
    // limit, is reported as 50 MB against 50 MB.
    if (size > k.limit) {
      return error(fmt::format("too large to read ({} MB; the limit for this kind is {} MB)",
                               size >> 20, k.limit >> 20));
    }
    Result<std::filesystem::path> reading = document.file.reading_path();
    if (!reading) return error("document not readable");
    return k.run(*reading);
  }
  return error("unsupported document kind");
}

Result<nlohmann::json> convert(const std::filesystem::path& path, std::string_view kind) {
  Result<core::OpenedFile> opened = core::OpenedFile::open(path);
  if (!opened) return error("document not readable");
  OpenedDocument document{std::move(*opened), path};
  return convert(document, kind);
}

std::string clip(std::string text) {
  if (text.size() <= text_budget) return text;
  std::size_t cut = text_budget;
  // Back to the first byte of the character that straddles the cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace meeting_pi::documents
