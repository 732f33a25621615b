#include "meeting_pi/documents/pdf.h"

#include <fmt/format.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "core/utf8.h"
#include "logging/logging.h"
#include "meeting_pi/documents/documents.h"
#include "mode_files/parser/ocr.h"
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

namespace {

constexpr std::string_view no_text_error =
    "this PDF has no readable text (it may be scanned images)";

nlohmann::json whole_text(std::string text) {
  return nlohmann::json{
      {"kind", "pdf"}, {"pages", nlohmann::json::array({clip(std::move(text))})}, {"paged", false}};
}

// A PDF with no text layer: the OCR's text, or why there is none.
Result<nlohmann::json> read_scanned(const std::filesystem::path& path, const PdfReaders& readers) {
  auto text = readers.ocr ? readers.ocr(path) : mode_files::parser::ocr_pdf(path, pdf_ocr_limit);
  if (!text.has_value()) {
    logging::write("[MeetingPi] document_ocr_failed error={}", text.error());
    return error(
        fmt::format("this PDF holds only images and OCR could not read them: {}", text.error()));
  }
  if (core::utf8::is_blank(*text)) return error(std::string(no_text_error));
  return whole_text(std::move(*text));
}

}  // namespace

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
    // Pages without any text are a scan: the worker gets what OCR reads.
    if (total == 0 && !truncated && !kept.empty()) return read_scanned(path, readers);
    return nlohmann::json{
        {"kind", "pdf"}, {"pages", std::move(kept)}, {"paged", true}, {"truncated", truncated}};
  }
  auto text =
      readers.markdown ? readers.markdown(path) : mode_files::parser::poppler_markdown(path);
  if (!text.has_value()) {
    text = readers.plain_text ? readers.plain_text(path) : mode_files::parser::poppler_text(path);
  }
  if (!text.has_value()) return error("this PDF could not be read as text");
  if (core::utf8::trim_white_space(*text).empty()) return read_scanned(path, readers);
  return whole_text(std::move(*text));
}

}  // namespace meeting_pi::documents
