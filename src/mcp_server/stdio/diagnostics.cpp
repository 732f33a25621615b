/*
 * Writes prefixed lines under one lock, clearing stream errors so later lines still go out.
 */
#include "mcp_server/stdio/diagnostics.h"

#include <ostream>

namespace mcp_server::stdio {

void Diagnostics::line(std::string_view text) {
  const std::lock_guard lock(mutex_);
  err_ << diagnostic_prefix << text << '\n';
  err_.flush();
  err_.clear();
}

}  // namespace mcp_server::stdio
