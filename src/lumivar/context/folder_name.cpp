#include "lumivar/context/folder_name.h"

#include <fmt/format.h>

#include "core/siphash.h"
#include "core/utf8.h"

namespace lumivar::context {
namespace {

// Enough of the id to recognise the meeting in a listing; the digest keeps
// names of ids with the same slug apart.
constexpr std::size_t slug_chars = 48;

bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string digest(std::string_view text) {
  return fmt::format("{:016x}", core::siphash::hash_text(text)).substr(0, 8);
}

std::string folder_name(std::optional<std::string_view> meeting_id) {
  if (!meeting_id || core::utf8::is_blank(*meeting_id)) return "general";
  // Bytes of multi-byte UTF-8 sequences are all >= 0x80, so reading bytes
  // skips whole non-ASCII characters.
  std::string slug;
  for (const char c : *meeting_id) {
    if (slug.size() == slug_chars) break;
    if (is_slug_char(c)) slug.push_back(c);
  }
  if (slug.empty()) return "meeting-" + digest(*meeting_id);
  return "meeting-" + slug + "-" + digest(*meeting_id);
}

}  // namespace lumivar::context
