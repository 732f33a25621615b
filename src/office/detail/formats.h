// The converters of each format, on an opened package or on the bytes, each
// writing at most `max_output_bytes` of Markdown.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "office/convert.h"

namespace ooxml {
class Package;
}

namespace office::detail {

inline constexpr std::string_view not_a_word_document_error =
    "the file is damaged or is not a Word document";
inline constexpr std::string_view not_a_presentation_error =
    "the file is damaged or is not a PowerPoint presentation";

Result<Markdown> docx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes);
Result<Markdown> pptx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes);
// The workbook is opened by the spreadsheet reader on the same package.
Result<Markdown> xlsx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes);
Markdown csv_to_markdown(std::string_view bytes, std::size_t max_output_bytes);

}  // namespace office::detail
