#include "meeting_pi/context.h"

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/utf8.h"

namespace meeting_pi {

std::string_view kind_text(ContextKind kind) {
  return kind == ContextKind::live_meeting ? "live_meeting" : "general";
}

std::string session_key(std::string_view owner, ContextKind kind, std::string_view meeting_id,
                        std::string_view journal_id) {
  return fmt::format("{}:{}:{}:{}", owner, kind_text(kind), meeting_id, journal_id);
}

std::string context_key(std::string_view owner, std::string_view meeting_id,
                        std::string_view journal_id) {
  return fmt::format("{}:{}:{}", owner, meeting_id, journal_id);
}

std::string scope_label(std::string_view owner, ContextKind kind, std::string_view meeting_id,
                        std::string_view journal_id) {
  const bool live = kind == ContextKind::live_meeting;
  const std::string text = fmt::format("{}:{}:{}:{}", owner, kind_text(kind), meeting_id,
                                       live ? std::string_view() : journal_id);
  auto digest = core::crypto::sha256(text);
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x40);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  const std::string hex = core::encoding::hex_encode(std::span(digest.data(), 16));
  return fmt::format("{}:{}-{}-{}-{}-{}", live ? "meeting" : "general", hex.substr(0, 8),
                     hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4), hex.substr(20));
}

std::string exit_status_tag(std::string_view text) {
  std::string tag;
  for (std::size_t seen = 0; !text.empty() && seen < 40; ++seen) {
    const core::utf8::Char c = core::utf8::next_char(text);
    text.remove_prefix(c.bytes);
    const char32_t cp = c.code_point;
    if (cp >= U'A' && cp <= U'Z') {
      tag.push_back(static_cast<char>(cp - U'A' + 'a'));
    } else if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
      tag.push_back(static_cast<char>(cp));
    } else if (!tag.empty() && tag.back() != '_') {
      tag.push_back('_');
    }
  }
  while (!tag.empty() && tag.back() == '_') tag.pop_back();
  return tag;
}

}  // namespace meeting_pi
