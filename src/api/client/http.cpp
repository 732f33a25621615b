/*
 * Builds the shared HTTP clients on demand, each in a function-local static that the language
 * initialises once even when several threads arrive together. The whole Result is stored, so a
 * failed creation is kept and handed to later callers without another attempt.
 */
#include "api/client/http.h"

#include <chrono>

namespace api::client::http {

using namespace std::chrono_literals;

const Result<std::shared_ptr<core::http_client::Client>>& api_http_client() {
  // Never destroyed: tasks still running at exit may use it.
  static const auto* const client = new Result<std::shared_ptr<core::http_client::Client>>(
      core::http_client::Client::create({.timeout = 60s, .thread_name = "http-api"}));
  return *client;
}

const Result<std::shared_ptr<core::http_stream::StreamClient>>& chat_http_client() {
  // No timeout is given, so build_transfer sets a total limit only when the request carries one.
  static const auto* const client = new Result<std::shared_ptr<core::http_stream::StreamClient>>(
      core::http_stream::StreamClient::create(
          {.max_idle_connections = 8, .thread_name = "http-chat"}));
  return *client;
}

const Result<std::shared_ptr<core::http_client::Client>>& health_http_client() {
  static const auto* const client = new Result<std::shared_ptr<core::http_client::Client>>(
      core::http_client::Client::create({.timeout = 5s, .thread_name = "http-health"}));
  return *client;
}

}  // namespace api::client::http
