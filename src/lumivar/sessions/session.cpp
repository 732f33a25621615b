/*
 * Tests a chat id's length first and then each byte, so spaces, slashes, dots and non-ASCII text
 * all fail.
 */
#include "lumivar/sessions/session.h"

namespace lumivar::sessions {

bool is_valid_chat_id(std::string_view id) {
  if (id.size() < 8 || id.size() > 80) return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace lumivar::sessions
