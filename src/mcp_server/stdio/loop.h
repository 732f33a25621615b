// The stdio bridge's message loop: JSON-RPC messages, one per line of the
// client's input, each forwarded to the application through the link
// (mcp_server/stdio/link.h), and every message of each answer written as one
// line of output.
//
// A line is forwarded byte for byte as read (its line ending removed); blank
// lines are skipped; a line that is not JSON is still forwarded, as a message
// without id. Only the "id" and "method" of a message are looked at: an id makes
// it a request that gets an error reply when its post fails or is refused, and
// an "initialize" request is remembered for renewing a lost session and
// forwarded before the next line is read, so its session is known to every
// later message. Every other message is forwarded concurrently with the rest;
// replies are written in the order their answers arrive (clients match them by
// id). The end of input, or a line that cannot be read (not UTF-8), ends the
// loop once every forward has written its reply.
//
// Threads: proxy_lines() blocks the calling thread reading the input (never a
// thread of `runtime`); the forwards run on `runtime`. Output is written under
// one mutex, a whole answer at a time, flushed once per answer.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.h"
#include "mcp_server/stdio/diagnostics.h"
#include "mcp_server/stdio/link.h"

namespace mcp_server::stdio {

// The client's output stream behind the output lock.
class Output {
 public:
  explicit Output(std::ostream& out) : out_(out) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes each message as one line (line feeds inside turned into spaces),
  // then flushes, also when there is none. A failed write loses that text and
  // is otherwise ignored: the client may have gone.
  void write(const std::vector<std::string>& messages);

 private:
  std::mutex mutex_;
  std::ostream& out_;  // guarded by mutex_
};

// One input line as the loop sees it.
struct Message {
  std::string line;                    // forwarded unchanged
  std::optional<std::string> id_json;  // the "id" member as JSON text, when there is one
  bool is_initialize = false;          // "method" is exactly "initialize"
};
Message read_message(std::string line);

// The reply text for a post that failed with `kind`.
std::string_view failure_text(IoError::Kind kind);

// Posts one message (renewing the session once after a 404 to a message sent
// with a session id) and writes its reply lines.
boost::asio::awaitable<void> forward(Message message, Link& link, Output& output,
                                     Diagnostics& diagnostics);

// The loop over `in`; returns when the input has ended and every forward has
// finished.
void proxy_lines(std::istream& in, Output& output, Link& link, core::async::Runtime& runtime,
                 Diagnostics& diagnostics);

}  // namespace mcp_server::stdio
