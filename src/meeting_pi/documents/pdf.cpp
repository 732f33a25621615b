#include "meeting_pi/documents/pdf.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.h"
#include "logging/logging.h"
#include "meeting_pi/documents/documents.h"
#include "mode_files/parser/ocr.h"
#include "mode_files/parser/pdf.h"

namespace meeting_pi::documents {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view no_text_error =
    "this PDF has no readable text (it may be scanned images)";

// One conversion's time: each reading gets what is left of it, at most its own
// cap, and a reading that failed once it had used all it got marks the
// conversion as out of time.
class Budget {
 public:
  explicit Budget(milliseconds total) : deadline_(Clock::now() + total) {}

  // `read(limit)`'s result; a reading that would get no time fails unrun.
  template <typename Read>
  auto run(milliseconds cap, Read read) -> decltype(read(cap)) {
    const Clock::time_point start = Clock::now();
    const milliseconds limit =
        std::min(cap, std::chrono::duration_cast<milliseconds>(deadline_ - start));
    if (limit <= milliseconds::zero()) {
      out_of_time_ = true;
      return error("no time was left to read it");
    }
    auto result = read(limit);
    if (!result.has_value() && Clock::now() - start >= limit) out_of_time_ = true;
    return result;
  }
  bool out_of_time() const { return out_of_time_; }

 private:
  Clock::time_point deadline_;
  bool out_of_time_ = false;
};

nlohmann::json whole_text(std::string text) {
  return nlohmann::json{
      {"kind", "pdf"}, {"pages", nlohmann::json::array({clip(std::move(text))})}, {"paged", false}};
}

// A PDF with no text layer: the OCR's text, or why there is none.
Result<nlohmann::json> read_scanned(const std::filesystem::path& path, const PdfReaders& readers,
                                    Budget& budget) {
  auto text = budget.run(pdf_ocr_limit, [&](milliseconds limit) {
    return readers.ocr ? readers.ocr(path) : mode_files::parser::ocr_pdf(path, limit);
  });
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
  Budget budget(readers.time_limit);
  auto pages = budget.run(readers.pages_limit, [&](milliseconds limit) {
    return readers.pages ? readers.pages(path) : mode_files::parser::poppler_pages(path, limit);
  });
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
    if (total == 0 && !truncated && !kept.empty()) return read_scanned(path, readers, budget);
    return nlohmann::json{
        {"kind", "pdf"}, {"pages", std::move(kept)}, {"paged", true}, {"truncated", truncated}};
  }
  logging::write("[MeetingPi] document_pdf_pages_failed error={}", pages.error());
  const auto whole = [&](const auto& reader, const auto& poppler) {
    return budget.run(readers.time_limit, [&](milliseconds limit) {
      return reader ? reader(path) : poppler(path, limit);
    });
  };
  auto text = whole(readers.markdown, mode_files::parser::poppler_markdown);
  if (!text.has_value()) text = whole(readers.plain_text, mode_files::parser::poppler_text);
  if (!text.has_value()) {
    if (budget.out_of_time()) return error(std::string(too_long_error));
    return error("this PDF could not be read as text");
  }
  if (core::utf8::trim_white_space(*text).empty()) return read_scanned(path, readers, budget);
  return whole_text(std::move(*text));
}

}  // namespace meeting_pi::documents
