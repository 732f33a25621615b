/*
 * Builds documents in memory whose size or structure is costly or awkward to read: deep nesting,
 * far-apart cells, one long string used by many cells, thousands of placed glyphs. The office
 * builders return Entries, a list of part names with their contents, and zip() turns such a list
 * into archive bytes; the CSV and PDF builders return finished bytes directly. Word documents
 * share docx_with_body and spreadsheets share workbook, while repeat, nest and prose supply the
 * bulk. The random generators have fixed seeds, so a build yields the same document on each run.
 */
#include "ooxml/support/crafted_documents.h"

#include <fmt/format.h>
#include <zip.h>

#include <array>
#include <random>

namespace crafted {
namespace {

constexpr const char* word_ns = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The body goes in unescaped, so it must be well-formed XML using the w prefix. No relationships
// part is written, which leaves a reader to find the document by its usual name.
Entries docx_with_body(const std::string& body) {
  return {
      {"word/document.xml",
       fmt::format("<w:document xmlns:w=\"{}\"><w:body>{}</w:body></w:document>", word_ns, body)}};
}

// `depth` opening tags, each with a random number filled in: deep nesting that
// does not compress far below its size, so a deep case stays within the
// archive's ratio cap.
std::string nest(std::string_view tag, std::size_t depth) {
  std::mt19937 random(3);
  std::string out;
  // The tag is only known at run time, hence fmt::runtime; it needs a "{}" for the number, and any
  // other brace would be taken as formatting. Only opening tags come out, so the caller adds as
  // many closing ones with repeat.
  for (std::size_t i = 0; i < depth; ++i) out += fmt::format(fmt::runtime(tag), random());
  return out;
}

std::string column_letters(std::size_t column) {  // 1-based
  std::string letters;
  // Letters form a base-26 count without a zero, hence the n - 1 in both steps. For 28, 27 % 26
  // gives B and 27 / 26 leaves 1, which gives A in front: "AB". Column 26 gives Z and stops;
  // column 0 gives no letters.
  for (std::size_t n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

// Wraps one sheet in the smallest set of parts that links it up: package relationships, workbook,
// workbook relationships, sheet. The sheet's target starts with a slash, so sheet_part is a path
// from the package root and may lie in any folder.
Entries workbook(const std::string& sheet_part, const std::string& sheet_xml,
                 const std::string& shared_strings = {}) {
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"/" +
      sheet_part + "\"/>";
  if (!shared_strings.empty()) {
    rels +=
        "<Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  }
  rels += "</Relationships>";
  Entries entries = {
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
       "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {sheet_part, sheet_xml},
  };
  // Added under the same condition as its relationship above, so the two are either both present
  // or both absent.
  if (!shared_strings.empty()) entries.emplace_back("xl/sharedStrings.xml", shared_strings);
  return entries;
}

}  // namespace

Entries docx_nested_in_paragraph(std::size_t depth) {
  // The run of text sits inside the innermost element, so a reader reaches it only after going
  // down all levels.
  return docx_with_body("<w:p>" + nest("<w:x w:n=\"{}\">", depth) + "<w:r><w:t>deep</w:t></w:r>" +
                        repeat("</w:x>", depth) + "</w:p>");
}

Entries docx_nested_content_controls(std::size_t depth) {
  return docx_with_body(
      nest("<w:sdt><w:sdtPr><w:tag w:val=\"{}\"/></w:sdtPr><w:sdtContent>", depth) +
      "<w:p><w:r><w:t>inside</w:t></w:r></w:p>" + repeat("</w:sdtContent></w:sdt>", depth));
}

Entries pptx_nested_groups(std::size_t depth) {
  const std::string slide =
      "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>" +
      nest("<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"{}\" name=\"g\"/></p:nvGrpSpPr>", depth) +
      "<p:sp><p:txBody><a:p><a:r><a:t>grouped</a:t></a:r></a:p></p:txBody></p:sp>" +
      repeat("</p:grpSp>", depth) + "</p:spTree></p:cSld></p:sld>";
  // The presentation part lists no slides and no relationships are written, so the slide can be
  // found only by its part name.
  return {{"ppt/presentation.xml",
           "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/"
           "main\"/>"},
          {"ppt/slides/slide1.xml", slide}};
}

// One row of real cells followed by empty rows of 7 bytes each. A reader that pads short rows to
// the width of the first would turn 1,000 columns and 1,000 rows into about a million cells.
Entries docx_padded_table(std::size_t columns, std::size_t rows) {
  return docx_with_body("<w:tbl><w:tr>" +
                        repeat("<w:tc><w:p><w:r><w:t>h</w:t></w:r></w:p></w:tc>", columns) +
                        "</w:tr>" + repeat("<w:tr/>", rows) + "</w:tbl>");
}

std::string csv_padded(std::size_t columns, std::size_t rows) {
  // Three columns and two rows give "h,h,h", "x", "x". The check for zero keeps the unsigned
  // subtraction from wrapping to a huge repeat count.
  return "h" + repeat(",h", columns > 0 ? columns - 1 : 0) + "\n" + repeat("x\n", rows);
}

// Writes two filled cells, the first at A1 and the second in the last row and column, so a few
// bytes span a grid of rows times columns. For 1,000 rows and 28 columns the far cell is AB1000.
// The disguises vary the spelling or the place of the cells, so a plain text search for the usual
// form of a reference can miss them.
Entries xlsx_disguised_corners(CellDisguise disguise, std::size_t rows, std::size_t columns) {
  const std::string far = column_letters(columns) + std::to_string(rows);
  std::string cells;
  std::string part = "xl/worksheets/sheet1.xml";
  std::string root_ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  switch (disguise) {
    case CellDisguise::single_quoted_reference:
      cells = "<row r='1'><c r='A1'><v>1</v></c></row><row r='" + std::to_string(rows) +
              "'><c r='" + far + "'><v>2</v></c></row>";
      break;
    case CellDisguise::namespace_prefix:
      root_ns = "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
      cells = "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><x:row r=\"" +
              std::to_string(rows) + "\"><x:c r=\"" + far + "\"><x:v>2</x:v></x:c></x:row>";
      break;
    // XML allows any white space between a tag name and its attributes; the first cell uses a tab,
    // the second a line break and a space.
    case CellDisguise::tab_before_attribute:
      cells = "<row r=\"1\"><c\tr=\"A1\"><v>1</v></c></row><row r=\"" + std::to_string(rows) +
              "\"><c\n r=\"" + far + "\"><v>2</v></c></row>";
      break;
    // The cells are written in the ordinary way, but the part is not under xl/worksheets, so it
    // has to be found through the workbook's relationship.
    case CellDisguise::part_outside_worksheets:
      part = "xl/sheets/data.xml";
      cells = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"" + std::to_string(rows) +
              "\"><c r=\"" + far + "\"><v>2</v></c></row>";
      break;
    case CellDisguise::no_reference:
      // Without references a cell's column follows from its place in the row, so columns - 1 empty
      // cells push the last one into the final column. With three columns, two empty cells put the
      // value in C.
      cells = "<row><c><v>1</v></c></row><row r=\"" + std::to_string(rows) + "\">" +
              repeat("<c/>", columns > 0 ? columns - 1 : 0) + "<c><v>2</v></c></row>";
      break;
  }
  const bool prefixed = disguise == CellDisguise::namespace_prefix;
  const std::string sheet =
      fmt::format("<{0}worksheet {1}><{0}sheetData>{2}</{0}sheetData></{0}worksheet>",
                  prefixed ? "x:" : "", root_ns, cells);
  return workbook(part, sheet);
}

namespace {

std::string prose(std::size_t bytes, std::uint32_t seed) {
  static constexpr std::array<std::string_view, 32> words = {
      "budget",   "review", "meeting", "quarter",  "revenue", "the",     "and",    "plan",
      "forecast", "team",   "hiring",  "customer", "market",  "product", "launch", "risk",
      "north",    "south",  "growth",  "margin",   "cost",    "sales",   "region", "target",
      "weekly",   "report", "owner",   "action",   "item",    "status",  "draft",  "final"};
  std::mt19937 random(seed);
  std::string out;
  // The last word overshoots by at most 8 bytes, as the longest has 8 letters and a space, so 16
  // spare bytes avoid a reallocation.
  out.reserve(bytes + 16);
  while (out.size() < bytes) {
    out += words[random() % words.size()];
    out += ' ';
  }
  // Cuts to the exact size, which may split the last word. The text is only letters and spaces, so
  // it can go into XML unescaped.
  out.resize(bytes);
  return out;
}

}  // namespace

Entries xlsx_shared_string_fanout(std::size_t string_bytes, std::size_t cells) {
  std::string sheet =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t r = 1; r <= cells; ++r) {
    const std::string n = std::to_string(r);
    // Each row has one cell in column A, pointing at string 0. The text is stored once but counts
    // again for each cell: 10,000 bytes used by 1,000 cells read out as 10 MB.
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  const std::string strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(cells) + "\" uniqueCount=\"1\"><si><t>" + prose(string_bytes, 11) +
      "</t></si></sst>";
  return workbook("xl/worksheets/sheet1.xml", sheet, strings);
}

Entries xlsx_dense_sheet(std::size_t rows, std::size_t columns) {
  std::mt19937 random(5);
  constexpr std::size_t labels = 400;
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr>"
      "<dimension ref=\"A1:" +
      column_letters(columns) + std::to_string(rows) + "\"/><sheetData>";
  sheet.reserve(rows * columns * 40);
  for (std::size_t r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    sheet += "<row r=\"" + n +
             "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
             "outlineLevel=\"0\" collapsed=\"false\">";
    for (std::size_t c = 1; c <= columns; ++c) {
      const std::string ref = column_letters(c) + n;
      // Columns 1, 5, 9 and so on hold shared strings and the rest numbers. Taking the index
      // modulo labels keeps it inside the string table built below.
      if (c % 4 == 1) {
        sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"s\"><v>" + std::to_string(random() % labels) +
                 "</v></c>";
      } else {
        // The two-digit padding keeps the fraction in hundredths: 1234 and 5 give 1234.05 and not
        // 1234.5.
        sheet += fmt::format("<c r=\"{}\" s=\"0\" t=\"n\"><v>{}.{:02}</v></c>", ref,
                             random() % 100'000, random() % 100);
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (std::size_t i = 0; i < labels; ++i) {
    // The index serves as the seed, so labels differ in their text. A cut at 24 bytes can leave a
    // space at the end, which xml:space="preserve" keeps.
    strings +=
        "<si><t xml:space=\"preserve\">" + prose(24, static_cast<std::uint32_t>(i)) + "</t></si>";
  }
  strings += "</sst>";
  return workbook("xl/worksheets/sheet1.xml", sheet, strings);
}

// The glyphs are written once in a form object that the page draws again and again, so 1,000
// glyphs and 50 repeats give 50,000 placed glyphs from a small file.
std::string pdf_scattered_glyphs(std::size_t glyphs, std::size_t repeats) {
  std::mt19937 random(7);
  std::string form = "BT\n";
  for (std::size_t i = 0; i < glyphs; ++i) {
    // Tm sets an absolute position, so each glyph lands on its own spot regardless of the one
    // before. Only the letters a to z are used, so the string in parentheses needs no escaping.
    form += fmt::format("/F1 {} Tf 1 0 0 1 {} {} Tm({})Tj\n", 1 + random() % 30, random() % 600,
                        random() % 790, static_cast<char>('a' + random() % 26));
  }
  form += "ET";
  std::string page;
  for (std::size_t i = 0; i < repeats; ++i) {
    // The cast comes before the subtraction because the generator's result is unsigned: 100 - 300
    // must give -200 and not wrap. q and Q save and restore the matrix, so the shifts do not add
    // up from one draw to the next.
    page += fmt::format("q 1 0 0 1 {} {} cm /X0 Do Q\n", static_cast<int>(random() % 601) - 300,
                        static_cast<int>(random() % 601) - 300);
  }
  // An object's number is its index here plus one, and the references rely on it: the page names 5
  // for its contents and 6 for the form, the form names 4 for the font. Reordering the list means
  // renumbering them.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /X0 6 0 R "
      ">> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", page.size(), page),
      fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << "
                  "/F1 4 0 R >> >> /Length {} >>\nstream\n{}\nendstream",
                  form.size(), form),
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // The offset is taken before the object is appended, since the cross-reference table needs the
    // byte where it starts.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  // Entry 0 is the head of the free list, so six objects make a table of seven. Each entry must be
  // exactly 20 bytes, which is why a space precedes the line break.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (const std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     offsets.size() + 1, xref);
  return pdf;
}

std::string zip(const Entries& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (buffer == nullptr) return {};
  // The archive takes over one reference to the buffer and gives it up on closing; this extra one
  // keeps the written bytes readable afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return {};
  }
  for (const auto& [name, data] : entries) {
    // The final 0 leaves ownership of the data with the caller. libzip reads it only in zip_close,
    // so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source belongs to the archive only once it has been added, so after a failure it is
      // freed here and the entry is left out.
      zip_source_free(source);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  std::string out;
  // zip_close is what compresses the entries and writes the archive into the buffer, so there is
  // nothing to read before it.
  if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
    char chunk[64 * 1024];
    // Ends on 0, the end of the data, and also on a negative result, which signals a read error.
    for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
      out.append(chunk, static_cast<std::size_t>(n));
    }
    zip_source_close(buffer);
  } else {
    zip_discard(archive);
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace crafted
