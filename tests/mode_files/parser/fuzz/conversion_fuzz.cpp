// libFuzzer target for the conversion's readers of untrusted bytes: the text
// decoder with normalisation and the heading pass, the spreadsheet pre-check,
// and the office converter on DOCX, PPTX, XLSX and CSV. The first byte picks
// the reader. Packages come two ways: as the input's own bytes (the ZIP reader
// and its caps), or built from parts the input lists, so that mutations reach
// the XML inside a package instead of breaking its compression:
//
//   #>word/document.xml
//   <w:document>...</w:document>
//   #>word/styles.xml
//   ...
//
// Each part after a line "#>name" up to the next such line is stored (not
// deflated) in a package under that name. Properties checked besides memory
// safety: decoded and normalised text is valid UTF-8, normalised text holds no
// control character but the line feed (a blank or a dropped control between
// line feeds resets their count, so runs of them may remain), the heading pass
// keeps the number of lines, the converter's Markdown stays within its budget,
// and a workbook the pre-check passes never has a sheet the reader refuses for
// its area.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "mode_files/parser/normalize.h"
#include "mode_files/parser/sheet_check.h"
#include "mode_files/parser/text.h"
#include "office/convert.h"
#include "xlsx/workbook.h"

namespace {

// Small, so that padding and repetition reach the budget within the run.
constexpr std::size_t output_budget = 64 * 1024;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_text(std::string_view bytes) {
  namespace parser = mode_files::parser;
  const auto decoded = parser::decode_text(bytes);
  if (!decoded) return;
  if (!core::utf8::is_valid(*decoded)) finding("decoded text is not UTF-8");
  const auto normal = parser::normalize_text(*decoded);
  if (!normal) return;
  if (!core::utf8::is_valid(*normal)) finding("normalised text is not UTF-8");
  for (std::string_view rest = *normal; !rest.empty();) {
    const auto ch = core::utf8::next_char(rest);
    if (ch.code_point != U'\n' && core::utf8::is_control(ch.code_point)) {
      finding("a control character survived normalisation");
    }
    rest.remove_prefix(ch.bytes);
  }
  const std::string headed = parser::pdf_heading_pass(*normal);
  if (std::count(headed.begin(), headed.end(), '\n') !=
      std::count(normal->begin(), normal->end(), '\n')) {
    finding("the heading pass changed the number of lines");
  }
  (void)parser::check_text_size(headed);
}

void convert(std::string_view bytes, office::Format format) {
  const auto md = office::bytes_to_markdown(bytes, format, {.max_output_bytes = output_budget});
  if (!md) return;
  if (md->text.size() > output_budget) finding("the Markdown ran past its budget");
}

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A ZIP archive of stored entries.
std::string stored_zip(const std::vector<std::pair<std::string_view, std::string_view>>& parts) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : parts) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put32(out, 0);  // time, date
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, name_size);
    put16(out, 0);
    out += name;
    out += data;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, name_size);
    put32(directory, 0);  // extra and comment lengths
    put32(directory, 0);  // disk, internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// The parts listed in the input (see the top of the file).
std::vector<std::pair<std::string_view, std::string_view>> listed_parts(std::string_view input) {
  std::vector<std::pair<std::string_view, std::string_view>> parts;
  std::size_t at = input.starts_with("#>") ? 0 : input.find("\n#>");
  while (at != std::string_view::npos) {
    const std::size_t name_at = at + (input[at] == '\n' ? 3 : 2);
    const std::size_t name_end = std::min(input.find('\n', name_at), input.size());
    const std::size_t next = input.find("\n#>", name_end);
    const std::size_t data_at = std::min(name_end + 1, input.size());
    const std::size_t data_end = next == std::string_view::npos ? input.size() : next;
    parts.emplace_back(input.substr(name_at, name_end - name_at),
                       input.substr(data_at, data_end > data_at ? data_end - data_at : 0));
    at = next;
  }
  return parts;
}

// The pre-check and the reader agree: a workbook the check passes has no
// sheet the reader refuses for its area.
void check_workbook(std::string_view bytes) {
  if (!mode_files::parser::check_sheet_sizes_in_memory(bytes)) return;
  auto book = xlsx::Workbook::open_memory(bytes);
  if (!book) return;
  const auto refused_for_area = [](const std::string& error) {
    return error.find("more than the reader's 2000000") != std::string::npos;
  };
  for (std::size_t i = 0; i < book->sheets().size(); ++i) {
    const auto values = book->values(i);
    const auto formulas = book->formulas(i);
    if ((!values && refused_for_area(values.error())) ||
        (!formulas && refused_for_area(formulas.error()))) {
      finding("the pre-check passed a sheet the reader refuses for its area");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0:
      check_text(bytes);
      break;
    case 1:
      (void)mode_files::parser::check_sheet_sizes_in_memory(bytes);
      break;
    case 2:
      convert(bytes, office::Format::docx);
      break;
    case 3:
      convert(bytes, office::Format::pptx);
      break;
    case 4:
      convert(bytes, office::Format::xlsx);
      break;
    case 5:
      convert(bytes, office::Format::csv);
      break;
    case 6:
      convert(stored_zip(listed_parts(bytes)), office::Format::docx);
      break;
    case 7:
      convert(stored_zip(listed_parts(bytes)), office::Format::pptx);
      break;
    default: {
      const std::string package = stored_zip(listed_parts(bytes));
      convert(package, office::Format::xlsx);
      check_workbook(package);
      break;
    }
  }
  return 0;
}
