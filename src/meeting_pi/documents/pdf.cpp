#include "meeting_pi/documents/pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "core/utf8.h"
#include "meeting_pi/documents/documents.h"
#include "mode_files/parser/pdf.h"

namespace meeting_pi::documents {

Result<std::vector<std::string>> poppler_pages(const std::filesystem::path& path) {
  // poppler prints its complaints about damaged files on standard error; the
  // fallback below handles them instead.
  static std::once_flag quiet;
  std::call_once(
      quiet, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc) return error("the document could not be opened");
  if (doc->is_locked()) return error("the document is password-protected");
  std::vector<std::string> pages;
  const int count = doc->pages();
  pages.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return error("a page could not be read");
    const poppler::byte_array bytes =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    pages.push_back(core::utf8::to_valid(std::string_view(bytes.data(), bytes.size())));
  }
  return pages;
}

Result<nlohmann::json> convert_pdf(const std::filesystem::path& path, const PdfReaders& readers) {
  auto pages = readers.pages ? readers.pages(path) : poppler_pages(path);
  if (pages.has_value()) {
    nlohmann::json kept = nlohmann::json::array();
    std::size_t total = 0;
    bool truncated = false;
    for (const std::string& page : *pages) {
      const std::string_view text = core::utf8::trim_white_space(page);
      if (!text.empty()) {
        if (total + text.size() > text_budget) {
          truncated = true;
          break;
        }
        total += text.size();
      }
      kept.push_back(text);
    }
    return nlohmann::json{
        {"kind", "pdf"}, {"pages", std::move(kept)}, {"paged", true}, {"truncated", truncated}};
  }
  auto text =
      readers.markdown ? readers.markdown(path) : mode_files::parser::poppler_markdown(path);
  if (!text.has_value()) {
    text = readers.plain_text ? readers.plain_text(path) : mode_files::parser::poppler_text(path);
  }
  if (!text.has_value()) return error("this PDF could not be read as text");
  if (core::utf8::trim_white_space(*text).empty()) {
    return error("this PDF has no readable text (it may be scanned images)");
  }
  return nlohmann::json{{"kind", "pdf"},
                        {"pages", nlohmann::json::array({clip(std::move(*text))})},
                        {"paged", false}};
}

}  // namespace meeting_pi::documents
