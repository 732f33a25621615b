// Our office-to-Markdown converter: Word documents (headings, paragraphs, lists,
// tables), PowerPoint decks (one section per slide in the deck's order, titles,
// text, tables), Excel workbooks (one table per worksheet) and CSV files (one
// table). Inputs above 64 MiB are refused before anything is read; packages
// are read through ooxml's zip-bomb caps and XML parts as streams, with their
// nesting depth bounded and no document type declaration allowed. The Markdown
// is written within an output budget: a document whose Markdown would be
// longer comes back cut at the budget and marked truncated, after work and
// memory in proportion to the budget. The text of cells and paragraphs is kept
// as written; the caller normalises white space. Errors are the user's texts
// (a damaged, password-protected or older-format file, one too large to
// unpack, one nested too deep).
//
// Blocking file I/O and parsing: call from a worker thread. Re-entrant.
#pragma once
#include <cstddef>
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
// Most Markdown written: beyond what any reader of it keeps (the mode files'
// 500,000 bytes, the worker's 3,000,000).
inline constexpr std::size_t default_max_output_bytes = std::size_t{4} << 20;

enum class Format { docx, pptx, xlsx, csv };

struct Options {
  std::size_t max_output_bytes = default_max_output_bytes;
};

struct Markdown {
  std::string text;
  // The document's Markdown runs past the budget: `text` is its first
  // max_output_bytes (or fewer, cut at a block).
  bool truncated = false;
};

// By the extension without its dot, in any letter case ("XLSM" -> xlsx).
std::optional<Format> format_for_extension(std::string_view extension);

// The file as Markdown. The format comes from the extension; a ZIP package with
// another extension is recognised by its main part.
Result<Markdown> to_markdown(const std::filesystem::path& path, const Options& options = {});
// The same for bytes in memory of a known format (no size cap applied here).
Result<Markdown> bytes_to_markdown(std::string_view bytes, Format format,
                                   const Options& options = {});

}  // namespace office
