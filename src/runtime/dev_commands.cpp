/*
 * While logging is on, writes a shortened copy of the line.
 */
#include "runtime/dev_commands.h"

#include "logging/logging.h"

namespace runtime::dev_commands {

std::string dev_log_message(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t chars = 0;
  for (const char c : line) {
    // UTF-8 continuation bytes (10xxxxxx) are copied but not counted, so the cut falls between
    // whole characters.
    const bool starts_char = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_char && ++chars > dev_log_max_chars) break;
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

void dev_log(std::string line) {
  if (!logging::enabled()) return;
  logging::write("{}", dev_log_message(line));
}

}  // namespace runtime::dev_commands
