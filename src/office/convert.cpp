/*
 * Turns office documents and CSV into Markdown, from a path or from bytes in memory. The path
 * route checks the size, picks a format by extension and, failing that, by the package's contents;
 * the memory route is told the format. CSV goes straight to its converter, and the other formats
 * are opened as a package and pass through one shared switch.
 */
#include "office/convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/whole_file.h"
#include "office/detail/formats.h"
#include "ooxml/package.h"

namespace office {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The format of a package whose extension says nothing, by its main part.
std::optional<Format> sniff(ooxml::Package& package) {
  if (package.find("word/document.xml")) return Format::docx;
  if (package.find("ppt/presentation.xml")) return Format::pptx;
  if (package.find("xl/workbook.xml")) return Format::xlsx;
  return std::nullopt;
}

Result<Markdown> convert_package(ooxml::Package& package, Format format, const Options& options) {
  switch (format) {
    case Format::docx:
      return detail::docx_to_markdown(package, options.max_output_bytes);
    case Format::pptx:
      return detail::pptx_to_markdown(package, options.max_output_bytes);
    case Format::xlsx:
      return detail::xlsx_to_markdown(package, options.max_output_bytes);
    // CSV has no package, and both callers branch off before this point; the case keeps the switch
    // complete and ends in the error below.
    case Format::csv:
      break;
  }
  return error("not a package format");
}

}  // namespace

// Expects the extension without its dot, in any case: "XLSM" becomes "xlsm" and gives xlsx.
std::optional<Format> format_for_extension(std::string_view extension) {
  const std::string ext = lower_ascii(extension);
  if (ext == "docx") return Format::docx;
  if (ext == "pptx") return Format::pptx;
  if (ext == "xlsx" || ext == "xlsm") return Format::xlsx;
  if (ext == "csv") return Format::csv;
  return std::nullopt;
}

Result<Markdown> to_markdown(const std::filesystem::path& path, const Options& options) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return error(ec.message());
  if (size > max_input_bytes) {
    return error(
        fmt::format("file is {} bytes, more than the {} byte input limit", size, max_input_bytes));
  }
  std::string extension = path.extension().string();
  // path::extension keeps the dot, so ".docx" becomes "docx".
  if (!extension.empty()) extension.erase(0, 1);
  auto format = format_for_extension(extension);
  if (format == Format::csv) {
    // The limit is given again so that it binds the read itself, not just the size seen earlier.
    auto bytes = core::whole_file::read(path, {.max_bytes = max_input_bytes, .regular_only = true});
    if (!bytes) return error(core::whole_file::error_text(bytes.error()));
    return detail::csv_to_markdown(*bytes, options.max_output_bytes);
  }
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open(path));
  // Contents are looked at only when the extension is unknown: "report.bak" with word/document.xml
  // inside converts as docx, while a known extension is followed whatever the package holds.
  if (!format) format = sniff(package);
  if (!format) return error(fmt::format("unsupported document type '{}'", extension));
  return convert_package(package, *format, options);
}

Result<Markdown> bytes_to_markdown(std::string_view bytes, Format format, const Options& options) {
  if (format == Format::csv) return detail::csv_to_markdown(bytes, options.max_output_bytes);
  BV_ASSIGN_OR_RETURN(auto package, ooxml::Package::open_memory(bytes));
  return convert_package(package, format, options);
}

}  // namespace office
