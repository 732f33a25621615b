// The failures of one post to the application, as the stdio bridge tells them
// apart: the kind chooses the reply the client reads, the text goes to standard
// error after "brisvale-mcp: ". Connection failures keep the system's kind;
// everything the HTTP exchange itself fails with is of kind `other`.
#pragma once
#include <boost/system/error_code.hpp>
#include <string>

namespace mcp_server::stdio {

struct IoError {
  enum class Kind {
    not_found,           // no socket file (or no program to start)
    connection_refused,  // a socket file that nobody listens on
    permission_denied,   // a socket (or program) this user may not open
    other,
  };
  Kind kind = Kind::other;
  std::string text;
};

// A system error with its kind, and the text "<message> (os error <n>)".
IoError from_system(const boost::system::error_code& code);
IoError from_errno(int code);

// A failure of the HTTP layer: kind `other`, the failure's own text.
IoError io_err(const boost::system::error_code& code);
IoError io_err(std::string text);

}  // namespace mcp_server::stdio
