// Sending a request without a client of one's own, and reading what came back
// the one way every caller needs it.
//
//   Result<std::shared_ptr<Client>> client = shared_client();
//   if (!client.has_value()) return error(client.error());
//   Outcome<Reply> reply = co_await exchange(**client, {.method = "GET", .url = url,
//                                                       .timeout = 30s,
//                                                       .max_body_bytes = 1024 * 1024});
//   if (!reply.has_value()) ...                  // no answer: reply.error()
//   if (!is_success(reply->status)) ...          // any status, body or none
//   if (reply->body_error.has_value()) ...       // a success whose body failed
//   ... reply->body ...
//
// shared_client() is one Client for the whole process, with no limits of its
// own (libcurl's connect limit, no whole-request limit, a 32 MiB body cap): a
// caller puts its limits on each request. Its connections are pooled across all
// callers, and a caller that stops waiting stops only its own transfer.
//
// read_reply() decides when a request counts as answered: as soon as the final
// response head arrived. A body that then failed (cut off, too large, too slow)
// leaves the status standing with an empty body and the failure beside it, so
// the status decides first, as it would before a body read.
//
// Threads: any thread; exchange() resumes on the awaiting coroutine's executor.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/http_client.h"
#include "core/result.h"

namespace core::http_client {

// A request that was answered.
struct Reply {
  int status = 0;
  Headers headers;   // of the final response
  std::string body;  // empty when body_error is set
  // Reading the body failed after the head arrived (Stage::body, with `status`).
  std::optional<Error> body_error;
};

// `sent` as a Reply when a response head arrived (with body_error when its body
// then failed), else its Error unchanged.
Outcome<Reply> read_reply(Outcome<Response> sent);

// The process's shared client, created at the first call and never destroyed
// (tasks still running at exit may use it). Its creation error's text when it
// cannot be created; the next call then tries again.
Result<std::shared_ptr<Client>> shared_client();

// Sends `request` through `client` and reads the reply (read_reply()).
boost::asio::awaitable<Outcome<Reply>> exchange(const Client& client, Request request);

}  // namespace core::http_client
