/*
 * Decides whether a text may enter the index by running checks in a fixed order, the first failing
 * one logging its reason and ending the call. The cheap length and type checks come before the
 * lower-casing, so an oversized text is never copied.
 */
#include "rag/filter.h"

#include <array>

#include "core/text_case.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "rag/preview.h"

namespace rag::filter {
namespace {

// Matched against the lower-cased text, so an entry with a capital letter here would never match.
constexpr std::array<std::string_view, 9> blocked_prefixes = {
    "you are assisting",
    "you are brisvale",
    "you are an ai",
    "system prompt",
    "important:",
    "[live chat memory summary]",
    "[relevant context from past conversations/meetings]",
    "transcription failed (",
    "brisvale stt error"};

}  // namespace

bool should_store_text(std::string_view text, const std::optional<std::string>& entry_type) {
  const std::string_view trimmed = core::utf8::trim_white_space(text);
  // Bytes, not characters: five two-byte letters already reach the minimum of 10.
  const std::size_t n = trimmed.size();
  if (n == 0) {
    logging::write("[RAG Filter] SKIP reason=empty_text");
    return false;
  }
  if (n < min_bytes) {
    logging::write("[RAG Filter] SKIP reason=too_short len={}", n);
    return false;
  }
  if (n > max_bytes) {
    logging::write("[RAG Filter] SKIP reason=too_long len={}", n);
    return false;
  }
  // Compared exactly, case included; an absent type passes this check.
  if (entry_type.has_value() && (*entry_type == "system" || *entry_type == "assistant_prompt" ||
                                 *entry_type == "system_prompt")) {
    logging::write("[RAG Filter] SKIP reason=system_type entry_type={}",
                   debug_optional(entry_type));
    return false;
  }
  const std::string lower = core::text::to_lower(trimmed);
  for (const std::string_view prefix : blocked_prefixes) {
    if (lower.starts_with(prefix)) {
      logging::write("[RAG Filter] SKIP reason=blocked_prefix prefix=\"{}\"", prefix);
      return false;
    }
  }
  logging::write("[RAG Filter] PASS text_len={} entry_type={}", n, debug_optional(entry_type));
  return true;
}

}  // namespace rag::filter
