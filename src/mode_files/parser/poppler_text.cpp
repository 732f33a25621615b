// The two in-process PDF extractors, both on poppler's C++ library: the text of
// each page in reading order, and the raw content-stream order with bullet
// glyphs at the start of a line written as Markdown list items.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "core/utf8.h"
#include "mode_files/parser/pdf.h"

namespace mode_files::parser {
namespace {

// poppler prints its complaints about damaged files on standard error; the
// chain reports failures through its own log lines instead.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

Result<std::string> page_texts(const std::filesystem::path& path,
                               poppler::page::text_layout_enum layout) {
  quiet_poppler();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc) return error("the document could not be opened");
  if (doc->is_locked()) return error("the document is password-protected");
  std::string out;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array bytes = page->text(poppler::rectf(), layout).to_utf8();
    if (i > 0) out += "\n\n";
    out.append(bytes.begin(), bytes.end());
  }
  return core::utf8::to_valid(out);
}

bool starts_with_bullet(std::string_view line, std::size_t& skip) {
  for (const std::string_view bullet : {"\u2022 ", "\u25E6 ", "\u25AA ", "\u2023 ", "\u2043 "}) {
    if (line.starts_with(bullet)) {
      skip = bullet.size();
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> poppler_text(const std::filesystem::path& path) {
  return page_texts(path, poppler::page::non_raw_non_physical_layout);
}

Result<std::string> poppler_markdown(const std::filesystem::path& path) {
  auto raw = page_texts(path, poppler::page::raw_order_layout);
  if (!raw) return raw;
  std::string out;
  out.reserve(raw->size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(raw->find('\n', start), raw->size());
    std::string_view line = std::string_view(*raw).substr(start, end - start);
    const std::string_view trimmed = core::utf8::trim_start_white_space(line);
    std::size_t skip = 0;
    if (starts_with_bullet(trimmed, skip)) {
      out += "- ";
      out += trimmed.substr(skip);
    } else {
      out += line;
    }
    if (end == raw->size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace mode_files::parser
