// The stdio bridge's diagnostics: one line each on standard error (or the stream
// given), beginning with "brisvale-mcp: ". Standard output carries the protocol
// alone, so nothing else may write there.
//
// Threads: line() may be called from any thread; a mutex keeps lines whole. A
// line that cannot be written is dropped.
#pragma once
#include <iosfwd>
#include <mutex>
#include <string_view>

namespace mcp_server::stdio {

inline constexpr std::string_view diagnostic_prefix = "brisvale-mcp: ";

class Diagnostics {
 public:
  explicit Diagnostics(std::ostream& err) : err_(err) {}
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // Writes the prefix, `text` and a line feed, and flushes.
  void line(std::string_view text);

 private:
  std::mutex mutex_;
  std::ostream& err_;  // guarded by mutex_
};

}  // namespace mcp_server::stdio
