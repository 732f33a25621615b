/*
 * Puts a simpler call on top of Client. exchange() awaits one send and passes its outcome through
 * read_reply(), which sorts it into a Reply or an Error. shared_client() supplies a process-wide
 * Client for callers that have none.
 */
#include "core/http_request.h"

#include <mutex>
#include <utility>

namespace core::http_client {

Outcome<Reply> read_reply(Outcome<Response> sent) {
  if (sent.has_value()) {
    return Reply{.status = sent->status,
                 .headers = std::move(sent->headers),
                 .body = std::move(sent->body),
                 .body_error = std::nullopt};
  }
  Error& failure = sent.error();
  // Both tests are needed: a time-out while connecting has no status to report, so it stays an
  // Error.
  if (failure.stage != Stage::body || !failure.status.has_value()) {
    return std::unexpected(std::move(failure));
  }
  const int status = *failure.status;
  return Reply{.status = status, .headers = {}, .body = {}, .body_error = std::move(failure)};
}

Result<std::shared_ptr<Client>> shared_client() {
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<Client> client;  // guarded by mutex; null until created
  };
  // Never destroyed: its worker thread must not be joined from static destruction.
  static auto* const shared = new Shared();
  // Held during creation too, so simultaneous first callers wait and get the same client.
  std::lock_guard lock(shared->mutex);
  if (shared->client == nullptr) {
    Result<std::shared_ptr<Client>> created = Client::create({.thread_name = "http-shared"});
    if (!created.has_value()) return created;
    shared->client = std::move(*created);
  }
  return shared->client;
}

// `client` is held by reference and must outlive the awaited call; `request` is moved into the
// coroutine.
boost::asio::awaitable<Outcome<Reply>> exchange(const Client& client, Request request) {
  co_return read_reply(co_await client.send(std::move(request)));
}

}  // namespace core::http_client
