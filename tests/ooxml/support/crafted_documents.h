// Documents made to cost a reader as much as they can for their size, at any
// scale: the cases that once took the converter down or filled its memory, kept
// as generators so that a test builds a small one and the benchmark the largest
// one within the upload limits. Each returns the package's entries (zipped by
// the caller) or a file's bytes. Pure functions; no test framework inside, so
// the benchmark programs use them too.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace crafted {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A Word document whose one paragraph holds `depth` nested elements the reader
// does not know, with a run of text at the bottom.
Entries docx_nested_in_paragraph(std::size_t depth);
// A Word document whose paragraph sits inside `depth` nested content controls.
Entries docx_nested_content_controls(std::size_t depth);
// A deck whose one slide holds a shape inside `depth` nested groups.
Entries pptx_nested_groups(std::size_t depth);
// A Word document with one table: a first row of `columns` cells, then `rows`
// empty rows, each of which a table writer pads to the full width.
Entries docx_padded_table(std::size_t columns, std::size_t rows);
// A CSV file of the same shape: a header of `columns` fields, then `rows` lines
// of one field.
std::string csv_padded(std::size_t columns, std::size_t rows);

// Ways a sheet can write a cell that a byte scanner looking for `<c r="` misses.
enum class CellDisguise {
  single_quoted_reference,  // <c r='A1'>
  namespace_prefix,         // <x:c r="A1">
  tab_before_attribute,     // <c\tr="A1">
  part_outside_worksheets,  // the sheet lives at xl/sheets/data.xml
  no_reference,             // <c> placed by its order in its row
};
// A workbook whose one sheet holds two numbers at opposite corners of a
// `rows` x `columns` rectangle, written the disguised way.
Entries xlsx_disguised_corners(CellDisguise disguise, std::size_t rows, std::size_t columns);
// A workbook whose one shared string of `string_bytes` bytes (words from a small
// vocabulary, so it compresses as prose does) fills `cells` cells of one column.
Entries xlsx_shared_string_fanout(std::size_t string_bytes, std::size_t cells);
// A workbook as LibreOffice writes it: one sheet of `rows` x `columns` cells,
// numbers with decimals and shared strings, every row and cell with its full
// attributes.
Entries xlsx_dense_sheet(std::size_t rows, std::size_t columns);

// A one-page PDF whose form of `glyphs` single letters in random sizes at random
// places is drawn `repeats` times at random offsets: the reading-order text
// layout is quadratic in the letters on a page.
std::string pdf_scattered_glyphs(std::size_t glyphs, std::size_t repeats);

// The entries zipped (deflated) into an archive's bytes; empty when libzip fails.
std::string zip(const Entries& entries);

}  // namespace crafted
