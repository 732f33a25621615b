/*
 * Turns error codes into IoError values. Only system errors are sorted into kinds, through
 * kind_of; everything else becomes `other`.
 */
#include "mcp_server/stdio/io_error.h"

#include <cerrno>

namespace mcp_server::stdio {
namespace {

IoError::Kind kind_of(int code) {
  switch (code) {
    case ENOENT:
      return IoError::Kind::not_found;
    case ECONNREFUSED:
      return IoError::Kind::connection_refused;
    case EACCES:
    case EPERM:
      return IoError::Kind::permission_denied;
    default:
      return IoError::Kind::other;
  }
}

}  // namespace

IoError from_system(const boost::system::error_code& code) {
  // The numbers are errno values only in the system category; another category may use the same
  // number for something else.
  if (code.category() != boost::system::system_category()) return io_err(code);
  // On Linux, ENOENT gives "No such file or directory (os error 2)".
  return {.kind = kind_of(code.value()),
          .text = code.message() + " (os error " + std::to_string(code.value()) + ")"};
}

IoError from_errno(int code) {
  return from_system(boost::system::error_code(code, boost::system::system_category()));
}

IoError io_err(const boost::system::error_code& code) {
  return {.kind = IoError::Kind::other, .text = code.message()};
}

IoError io_err(std::string text) { return {.kind = IoError::Kind::other, .text = std::move(text)}; }

}  // namespace mcp_server::stdio
