#include "lumivar/files/os_error.h"

#include <fmt/format.h>

#include <cstring>

namespace lumivar::files {

std::string os_error_text(int code) {
  // strerror_r (GNU form) returns a pointer that may or may not be the buffer.
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

}  // namespace lumivar::files
