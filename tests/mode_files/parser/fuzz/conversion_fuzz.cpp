// libFuzzer target for the conversion's readers of untrusted bytes: the text
// decoder with normalisation and the heading pass, the spreadsheet pre-check,
// and the office converter on DOCX, PPTX, XLSX and CSV packages. The first byte
// picks the reader. Properties checked besides memory safety: decoded and
// normalised text is valid UTF-8, normalised text holds no control character
// but the line feed (a blank or a dropped control between line feeds resets
// their count, so runs of them may remain), and the heading pass keeps the
// number of lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "mode_files/parser/normalize.h"
#include "mode_files/parser/sheet_check.h"
#include "mode_files/parser/text.h"
#include "office/convert.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      check_text(bytes);
      break;
    case 1:
      (void)mode_files::parser::check_sheet_sizes_in_memory(bytes);
      break;
    case 2:
      (void)office::bytes_to_markdown(bytes, office::Format::docx);
      break;
    case 3:
      (void)office::bytes_to_markdown(bytes, office::Format::pptx);
      break;
    case 4:
      (void)office::bytes_to_markdown(bytes, office::Format::xlsx);
      break;
    default:
      (void)office::bytes_to_markdown(bytes, office::Format::csv);
      break;
  }
  return 0;
}
