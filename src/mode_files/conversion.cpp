/*
 * Routes every conversion through one process-wide function slot, falling back to a plain-text
 * reader while the slot is empty.
 */
#include "mode_files/conversion.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "core/utf8.h"
#include "core/whole_file.h"

namespace mode_files::conversion {
namespace {

// The largest text kept, in bytes of UTF-8; longer texts are refused, never cut.
constexpr std::size_t max_text_bytes = 500'000;

struct Slot {
  std::mutex mutex;
  ParseToText fn;  // guarded by mutex; empty: plain_text_only
};

// Created on first use and never destroyed, so threads still running at exit can use it.
Slot& slot() {
  static auto* const instance = new Slot();
  return *instance;
}

Result<std::string> plain_text_only(const std::filesystem::path& path, std::string_view mime) {
  if (mime != "text/plain" && mime != "text/markdown") {
    return error(fmt::format(
        "parser: unsupported mime '{}' (expected pdf/txt/md/docx/xlsx/pptx/csv)", mime));
  }
  auto bytes = core::whole_file::read(path, {.regular_only = true});
  if (!bytes.has_value()) {
    return error(fmt::format("read text file: {}", core::whole_file::error_text(bytes.error())));
  }
  std::string_view body = *bytes;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // The text is made valid UTF-8 before trimming, and the size limit applies to the result:
  // 500,000 bytes pass, 500,001 are refused.
  std::string text(core::utf8::trim_white_space(core::utf8::to_valid(body)));
  if (text.empty()) return error("parser: file produced no text content");
  if (text.size() > max_text_bytes) {
    return error(fmt::format("parser: file exceeds {} char limit ({} chars produced)",
                             max_text_bytes, text.size()));
  }
  return text;
}

}  // namespace

Result<std::string> parse_to_text(const std::filesystem::path& path, std::string_view mime) {
  ParseToText fn;
  {
    Slot& s = slot();
    std::lock_guard lock(s.mutex);
    // The function is copied under the lock and called after it is released, so a long conversion
    // blocks neither set_parse_to_text nor other conversions, and replacing the converter cannot
    // destroy a running one.
    fn = s.fn;
  }
  if (!fn) return plain_text_only(path, mime);
  return fn(path, mime);
}

void set_parse_to_text(ParseToText fn) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.fn = std::move(fn);
}

}  // namespace mode_files::conversion
