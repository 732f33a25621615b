#include <utility>

#include "core/http_request.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "lumivar/key_check/key_check.h"

namespace lumivar::key_check {

namespace {

namespace http = core::http_client;

// The model-list request for `key`. Its headers carry the key; the client
// never writes request headers to a log or an error text.
http::Request models_request(Provider provider, const std::string& key, const Settings& setup) {
  http::Request request;
  request.method = "GET";
  request.timeout = setup.limit;
  // Only the status is looked at: a body is cut off at its first byte.
  request.max_body_bytes = 0;
  if (provider == Provider::anthropic) {
    request.url = setup.anthropic_base + "/v1/models";
    request.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
  } else {
    request.url = setup.open_ai_base + "/v1/models";
    request.headers = {{"Authorization", "Bearer " + key}};
  }
  return request;
}

Verdict verdict_of(const http::Outcome<http::Reply>& reply) {
  if (!reply.has_value()) {
    logging::write("lumivar: key test got no answer: {}", reply.error().describe());
    return Verdict::no_answer;
  }
  if (http::is_success(reply->status)) return Verdict::accepted;
  if (reply->status == 401) return Verdict::refused;
  return Verdict::no_answer;
}

// Whether a remembered verdict answers a test at `now`.
bool still_holds(const known::Entry& entry, core::clock::MonoTime now) {
  return entry.verdict != Verdict::no_answer || now - entry.tested < no_answer_retry;
}

}  // namespace

boost::asio::awaitable<Verdict> accepted(Provider provider, std::string key) {
  const Settings setup = settings();
  const std::uint64_t print = fingerprint(provider, key);
  if (const std::optional<known::Entry> entry = known::find(print);
      entry.has_value() && still_holds(*entry, setup.clock->monotonic_now())) {
    co_return entry->verdict;
  }
  Verdict verdict = Verdict::no_answer;
  if (Result<std::shared_ptr<http::Client>> client = http::shared_client(); client.has_value()) {
    http::Request request = models_request(provider, key, setup);
    const http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
    verdict = verdict_of(reply);
  } else {
    logging::write("lumivar: key test not sent: {}", client.error());
  }
  known::store(print, known::Entry{.verdict = verdict, .tested = setup.clock->monotonic_now()});
  co_return verdict;
}

Verdict accepted_now(Provider provider, std::string key) {
  Result<Verdict> verdict = core::async::runtime().spawn(accepted(provider, std::move(key))).wait();
  return verdict.has_value() ? *verdict : Verdict::no_answer;
}

}  // namespace lumivar::key_check
