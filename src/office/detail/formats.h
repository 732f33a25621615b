// The converters of each format, on an opened package or on the bytes.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace ooxml {
class Package;
}

namespace office::detail {

Result<std::string> docx_to_markdown(ooxml::Package& package);
Result<std::string> pptx_to_markdown(ooxml::Package& package);
// The workbook is opened by the spreadsheet reader from the same source.
Result<std::string> xlsx_to_markdown(std::string_view bytes_or_empty,
                                     const std::string& path_or_empty);
std::string csv_to_markdown(std::string_view bytes);

}  // namespace office::detail
