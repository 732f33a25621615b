// libFuzzer target for the sign-in callback's request reading: the bytes a
// browser (or anything else on the loopback port) sends, read through a real
// socket as the callback server reads them, then the target, the query
// parameters and the sign-in method taken from them. Properties: a request line
// is valid UTF-8, within its cap and without its line end; the target is a part
// of the line; a valid UTF-8 value appended to a URL reads back unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "auth/browser_callback.h"
#include "auth/server.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace {

namespace server = auth::server;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

bool contains(std::string_view outer, std::string_view inner) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  core::UniqueFd reading(ends[0]);
  {
    core::UniqueFd writing(ends[1]);
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::write(writing.get(), data + sent, size - sent);
      if (n <= 0) std::abort();
      sent += static_cast<std::size_t>(n);
    }
  }  // closing the writer ends the stream

  server::ConnectionLimits limits;
  limits.max_request_line_bytes = 512;
  limits.max_header_bytes = 1024;
  server::Connection connection(std::move(reading), limits);
  const std::optional<std::string> line = server::read_request_line(connection);
  if (!connection.dropped()) server::drain_headers(connection);
  if (!line.has_value()) return 0;
  if (line->size() > limits.max_request_line_bytes) finding("request line over its cap", bytes);
  if (line->ends_with('\r') || line->ends_with('\n')) finding("line end kept", bytes);
  if (!core::utf8::is_valid(*line)) finding("request line is not UTF-8", bytes);

  const std::string_view target = server::request_target(*line).value_or(std::string_view{});
  if (!target.empty() && !contains(*line, target)) finding("target outside the line", bytes);
  const std::optional<std::string> state = server::extract_param_from_url(target, "state");
  if (state.has_value()) (void)server::browser_method_of(*state, "nonce");
  const std::optional<std::string> code = server::extract_param_from_url(target, "code");

  // Whatever a parameter held, sent back in a query it reads back the same.
  for (const std::optional<std::string>& value : {state, code}) {
    if (!value.has_value() || !core::utf8::is_valid(*value)) continue;
    const std::string url = server::append_query("http://127.0.0.1:1/cb", "error", *value);
    if (server::extract_param_from_url(url, "error") != *value) finding("query round trip", bytes);
  }
  return 0;
}
