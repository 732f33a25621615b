/*
 * Sends summary and discourse requests to the backend as JSON and turns the answers into values or
 * readable error texts. Both go through post(), which gets the base URL and an access token, opens
 * the request and parses the body; an Endpoint supplies the path and wording. generate_summary()
 * hands the answer back as JSON text, while resolve_discourse_identities() returns the parsed
 * value. The two command functions only gather arguments and rely on the default time limits.
 */
#include "meeting_pi/summary/summary.h"

#include "api/client/backend_access.h"
#include "core/http_stream.h"
#include "core/json.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "net_error/net_error.h"

namespace meeting_pi::summary {
namespace {

namespace access = api::client::backend_access;

// The words that differ between the two requests.
struct Endpoint {
  // Appended directly to the base URL, so it has to begin with a slash.
  std::string_view path;
  std::string_view tag;   // "Summary", "Discourse"
  std::string_view noun;  // "summary", "discourse"
};
constexpr Endpoint summary_endpoint{"/api/ai/summary/generate", "Summary", "summary"};
constexpr Endpoint discourse_endpoint{"/api/ai/discourse/resolve", "Discourse", "discourse"};

// Serialises through the project's own writer; used for request bodies and for the summary answer.
std::string compact(const nlohmann::json& value) {
  core::json::Writer writer;
  writer.tree(value);
  return writer.take();
}

// The first bytes of an error answer, at most error_read_limit; an unreadable
// body counts as empty.
boost::asio::awaitable<std::string> error_text(core::http_stream::Response& response) {
  std::string body;
  while (body.size() < error_read_limit) {
    // Three outcomes: a read error discards what was gathered, an empty inner value marks the end
    // of the body, and anything else is the next piece.
    auto piece = co_await response.next();
    if (!piece.has_value()) {
      body.clear();
      break;
    }
    if (!piece->has_value()) break;
    body += **piece;
  }
  // The last piece can overshoot the limit, since the loop checks the size only before a read.
  // This cut is by bytes and can split a character, so to_valid() has to follow before characters
  // are counted.
  if (body.size() > error_read_limit) body.resize(error_read_limit);
  const std::string text = core::utf8::to_valid(body);
  co_return std::string(core::utf8::first_chars(text, error_shown_chars));
}

// Checks the base URL, the client and the token in turn before anything is posted, and returns at
// the first failure with that step's text.
boost::asio::awaitable<Result<nlohmann::json>> post(const Endpoint endpoint, std::string body,
                                                    std::chrono::milliseconds limit) {
  const Result<std::string> base = access::base_url();
  if (!base.has_value()) co_return error(base.error());
  const std::string url = *base + std::string(endpoint.path);
  auto client =
      core::http_stream::StreamClient::create({.timeout = limit, .thread_name = "summary-http"});
  if (!client.has_value()) co_return error("Failed to create HTTP client: " + client.error());
  access::TokenResult token = co_await access::access_token();
  if (!token.has_value()) co_return error(token.error().display());
  core::http_stream::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  auto response = co_await (*client)->open(std::move(request));
  if (!response.has_value()) {
    // The log gets the technical description, the caller the friendlier wording.
    logging::write("[{}] request send failed: {}", endpoint.tag, response.error().describe());
    co_return error(net_error::friendly_reqwest_error(response.error()));
  }
  const int status = response->status();
  // An unsuccessful status never reaches the JSON parser; its body is quoted in the error,
  // shortened by error_text().
  if (!core::http_client::is_success(status)) {
    const std::string text = co_await error_text(*response);
    co_return error(std::string(endpoint.tag) + " backend returned " +
                    core::http_client::status_text(status) + ": " + text);
  }
  const std::string parse_failure = "Failed to parse " + std::string(endpoint.noun) + " response: ";
  auto answer = co_await response->read_rest(answer_limit);
  if (!answer.has_value()) {
    // Going over answer_limit gets a message of its own; other read failures use the transport's
    // description.
    if (answer.error().cause == core::http_client::Cause::body_too_large) {
      co_return error(parse_failure + "the answer is larger than 16 MiB");
    }
    co_return error(parse_failure + answer.error().describe());
  }
  // The strict reader bounds the nesting, so the copy of its tree is bounded too.
  const Result<core::json::Document> document = core::json::parse(*answer);
  if (!document.has_value()) co_return error(parse_failure + document.error());
  co_return document->root().raw();
}

}  // namespace

// Absent options are sent as null instead of being left out, so the body has the same five keys
// each time. With only a transcript "hi", speaker_name and the other three are null.
nlohmann::json summary_body(const SummaryInput& input) {
  const auto or_null = [](const auto& value) {
    // Parentheses matter here: with braces, nlohmann::json could wrap the value in a one-element
    // array.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  // Each element is a pair that starts with a string, which is why the library builds an object
  // from this list and not an array.
  return {{"transcriptions", input.transcriptions},
          {"speaker_name", or_null(input.speaker_name)},
          {"output_language", or_null(input.output_language)},
          {"cluster_names", or_null(input.cluster_names)},
          {"expected_participants", or_null(input.expected_participants)}};
}

boost::asio::awaitable<Result<std::string>> generate_summary(SummaryInput input,
                                                             std::chrono::milliseconds limit) {
  logging::write("[Summary] ====== SUMMARY GENERATION START (backend proxy) ======");
  // Logs sizes only, here and for the answer, so the transcript and the summary stay out of the
  // log.
  logging::write("[Summary] Transcription length: {} chars", input.transcriptions.size());
  std::string body = compact(summary_body(input));
  auto answer = co_await post(summary_endpoint, std::move(body), limit);
  if (!answer.has_value()) co_return error(std::move(answer).error());
  // The parsed answer is serialised again, so callers receive the whole JSON value as text, not
  // one field picked from it.
  std::string text = compact(*answer);
  logging::write("[Summary] ====== RESPONSE ({} chars) ======", text.size());
  co_return text;
}

// Sends the caller's JSON unchanged; no field is checked or added here.
boost::asio::awaitable<Result<nlohmann::json>> resolve_discourse_identities(
    nlohmann::json request, std::chrono::milliseconds limit) {
  std::string body = compact(request);
  co_return co_await post(discourse_endpoint, std::move(body), limit);
}

boost::asio::awaitable<Result<std::string>> generate_summary_command(
    std::string transcriptions, std::optional<std::string> speaker_name,
    std::optional<std::string> summary_prompt, std::optional<std::string> output_language,
    std::optional<std::map<std::string, std::string>> cluster_names,
    std::optional<std::vector<std::string>> expected_participants) {
  (void)summary_prompt;
  // Moves the arguments into one struct, so the coroutine owns its input across every suspension.
  SummaryInput input{.transcriptions = std::move(transcriptions),
                     .speaker_name = std::move(speaker_name),
                     .output_language = std::move(output_language),
                     .cluster_names = std::move(cluster_names),
                     .expected_participants = std::move(expected_participants)};
  co_return co_await generate_summary(std::move(input));
}

boost::asio::awaitable<Result<nlohmann::json>> resolve_discourse_identities_command(
    nlohmann::json request) {
  co_return co_await resolve_discourse_identities(std::move(request));
}

}  // namespace meeting_pi::summary
