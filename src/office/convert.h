// Our office-to-Markdown converter: Word documents (headings, paragraphs, lists,
// tables), PowerPoint decks (one section per slide in the deck's order, titles,
// text, tables), Excel workbooks (one table per worksheet) and CSV files (one
// table). Inputs above 64 MiB are refused before anything is read, packages are
// read through ooxml's zip-bomb caps, and XML with a document type declaration
// is refused. The text of cells and paragraphs is kept as written; the caller
// normalises white space.
//
// Blocking file I/O and parsing: call from a worker thread. Re-entrant.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace office {

// The converter's short name, for the messages that name it.
inline constexpr std::string_view converter_name = "officemd";
// Largest input accepted: 64 MiB.
inline constexpr std::uint64_t max_input_bytes = std::uint64_t{64} << 20;

enum class Format { docx, pptx, xlsx, csv };

// By the extension without its dot, in any letter case ("XLSM" -> xlsx).
std::optional<Format> format_for_extension(std::string_view extension);

// The file as Markdown. The format comes from the extension; a ZIP package with
// another extension is recognised by its main part.
Result<std::string> to_markdown(const std::filesystem::path& path);
// The same for bytes in memory of a known format (no size cap applied here).
Result<std::string> bytes_to_markdown(std::string_view bytes, Format format);

}  // namespace office
