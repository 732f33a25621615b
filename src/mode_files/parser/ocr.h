// OCR of a PDF: pdftoppm renders at most the first 50 pages at 300 DPI into a
// private temporary folder (removed on every path), with the PDF chain's heap
// limit (pdf.h), and one Tesseract engine
// (English, page segmentation mode 6) reads the page images in order, under one
// time limit for the whole step. Blocking; any thread (each call has its own
// folder and engine).
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

inline constexpr int ocr_dpi = 300;
inline constexpr std::size_t ocr_max_pages = 50;

// The pages' text, separated by blank lines.
Result<std::string> ocr_pdf(const std::filesystem::path& path,
                            std::chrono::milliseconds time_limit);

// Whether `program` can be found on PATH (looked up in this process); the error
// names it.
Status check_binary(std::string_view program);

}  // namespace mode_files::parser
