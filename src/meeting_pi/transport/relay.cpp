/*
 * Sends a worker's model step to the back end and streams the answer back to it as model_event
 * lines. start_model_request admits the request, then spawns a detached task that gets the access
 * token, opens the stream and passes each block to consume_block until a terminal event. The waits
 * for the token, the response and each piece race against cancellation, and the session's owner is
 * checked again after waits. A refusal before the task starts is returned to the caller; a later
 * failure is sent to the worker as a host error line.
 */
#include "meeting_pi/transport/relay.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <variant>

#include "api/client/backend_access.h"
#include "api/client/chat.h"
#include "core/http_client.h"
#include "logging/logging.h"
#include "meeting_pi/owner.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/transport/events.h"
#include "meeting_pi/transport/model_body.h"
#include "meeting_pi/transport/sse.h"
#include "meeting_pi/transport/tools.h"

namespace meeting_pi::transport {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using nlohmann::json;

constexpr std::string_view cancelled_text = "Meeting Pi model request was cancelled";

// Gives 0 for a missing or non-unsigned count, so the log line can be written for an event without
// usage.
std::uint64_t count_of(const json& usage, const char* key) {
  const auto found = usage.find(key);
  return found != usage.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// What one stream has seen so far.
struct StreamState {
  // Set after the access token has been obtained, so the logged durations do not include the wait
  // for it.
  std::chrono::steady_clock::time_point started;
  // Keeps the first_text line to one per stream; commentary text does not set it.
  bool first_text_logged = false;

  long long elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  }
};

Status ensure_owner(const Relay& relay, const MeetingPiSession& session) {
  return ensure_session_owner(relay.current_user_scope, session);
}

// Handles one event block; answers whether it was terminal.
asio::awaitable<Result<bool>> consume_block(const std::string& block, MeetingPiSession& session,
                                            const std::string& id, bool warm, StreamState& state) {
  Result<std::optional<json>> parsed = parse_sse_event(block);
  if (!parsed) co_return error(parsed.error());
  // A block may hold no event; that is no failure, and the stream goes on.
  if (!*parsed) co_return false;
  std::optional<std::string> token;
  if (!warm) {
    // Has to run before the event is moved into sanitize_model_event, which leaves the token out
    // of its result. A warm-up reads no token.
    Result<std::optional<std::string>> read = continuation_token(**parsed);
    if (!read) co_return error(read.error());
    token = std::move(*read);
  }
  Result<json> event = sanitize_model_event(std::move(**parsed));
  if (!event) co_return error(event.error());
  const bool terminal = is_terminal(*event);
  if (!warm && !state.first_text_logged && (*event)["type"] == "text_delta" &&
      event->value("phase", std::string()) != "commentary") {
    state.first_text_logged = true;
    logging::write("[MeetingPiTiming] first_text kind={} scope={} duration_ms={}",
                   kind_text(session.kind()), session.scope(), state.elapsed_ms());
  }
  // Stored before the event is sent, so the token is in place when the worker reacts to "done"
  // with its next step.
  if (token) {
    Status stored = session.store_continuation_token(std::move(*token));
    if (!stored) co_return error(stored.error());
  }
  // Copied now because the event is moved into the line below, while the closing log still needs
  // the counts.
  const json usage = event->contains("usage") ? (*event)["usage"] : json::object();
  // The request is marked finished before its last event goes out; the worker may ask for the next
  // step as soon as it reads that event and should not find this one still running.
  if (terminal) {
    if (warm) {
      session.finish_cache_warm(id);
    } else {
      session.finish_model(id);
    }
  }
  json line{{"id", id}, {"type", "model_event"}, {"event", std::move(*event)}};
  Status sent = co_await session.send(std::move(line));
  if (!sent) co_return error(sent.error());
  if (terminal) {
    logging::write(
        "[MeetingPiTiming] {} kind={} scope={} duration_ms={} input_tokens={} cached_tokens={} "
        "cache_write_tokens={}",
        warm ? "cache_warm_finished" : "model_stream_finished", kind_text(session.kind()),
        session.scope(), state.elapsed_ms(), count_of(usage, "input_tokens"),
        count_of(usage, "cached_tokens"), count_of(usage, "cache_write_tokens"));
  }
  co_return terminal;
}

// With the phrase "Not Found", status 404 ends the text in "(404 Not Found)"; without a phrase it
// ends in "(404)". The body of the answer is not read.
std::string rejected_text(int status) {
  const std::optional<std::string_view> reason = core::http_client::reason_phrase(status);
  return reason ? fmt::format("Meeting Pi backend rejected the request ({} {})", status, *reason)
                : fmt::format("Meeting Pi backend rejected the request ({})", status);
}

// The parameters are taken by value because the task outlives the call that spawned it; references
// would dangle after the first suspension. Screening happens here, after admission, so a refused
// body is reported to the worker as a host error and not to the caller.
asio::awaitable<void> model_task(Relay relay, json body, std::shared_ptr<MeetingPiSession> session,
                                 std::string id, std::optional<std::string> continuation,
                                 core::async::CancellationToken cancel) {
  Status outcome;
  Result<json> secured =
      secured_model_body(std::move(body), session->kind() == ContextKind::live_meeting,
                         session->scope(), std::move(continuation));
  if (!secured) {
    outcome = error(secured.error());
  } else {
    outcome = co_await relay_model_request(relay, secured->dump(), session, id, false, cancel);
  }
  // Reached on success and failure alike. After a terminal event consume_block has already made
  // this call for the same id, so repeating it must stay harmless.
  session->finish_model(id);
  // The result of this send is dropped: the worker was the one to be told, and nothing else waits
  // for the task.
  if (!outcome) (void)co_await session->send(host_error(id, outcome.error()));
}

// The body was screened and encoded before the spawn, so unlike model_task this one starts with
// the relay itself.
asio::awaitable<void> warm_task(Relay relay, std::string body,
                                std::shared_ptr<MeetingPiSession> session, std::string id,
                                core::async::CancellationToken cancel) {
  Status outcome = co_await relay_model_request(relay, std::move(body), session, id, true, cancel);
  session->finish_cache_warm(id);
  if (!outcome) (void)co_await session->send(host_error(id, outcome.error()));
}

// Nothing awaits the detached task, so it has to report its own failures. Each task gets its own
// strand: its steps do not overlap one another, while separate requests can run side by side.
void spawn(const Relay& relay, asio::awaitable<void> task) {
  asio::co_spawn(asio::make_strand(relay.executor), std::move(task), asio::detached);
}

// Screens the body before asking for admission, the reverse of an ordinary request, so a bad or
// oversized body takes up no warm-up and its refusal goes back to the caller.
Status admit_warm_up(const Relay& relay, const std::shared_ptr<MeetingPiSession>& session,
                     const std::string& id, json body) {
  BV_ASSIGN_OR_RETURN(json secured, secured_model_body(std::move(body),
                                                       session->kind() == ContextKind::live_meeting,
                                                       session->scope(), std::nullopt));
  BV_ASSIGN_OR_RETURN(std::string encoded,
                      enforce_serialized_limit(warm_up_body(std::move(secured))));
  // A bad id is turned into the same kind of failure as a refused admission, so both are logged
  // and returned by the one branch below.
  Result<core::async::CancellationToken> cancel =
      valid_protocol_id(id)
          ? session->admit_cache_warm(id)
          : Result<core::async::CancellationToken>(error("Meeting Pi protocol id is invalid"));
  if (!cancel) {
    logging::write("[MeetingPiTiming] cache_warm_refused kind={} scope={} reason={}",
                   kind_text(session->kind()), session->scope(), cancel.error());
    return error(cancel.error());
  }
  spawn(relay, warm_task(relay, std::move(encoded), session, id, *cancel));
  return {};
}

}  // namespace

Status start_model_request(const Relay& relay, const std::shared_ptr<MeetingPiSession>& session,
                           const std::string& id, const json& line) {
  const auto body_member = line.find("body");
  if (body_member == line.end()) return error("Meeting Pi model body is missing");
  // Copied because `line` belongs to the caller and the spawned task may still need the body after
  // this call has returned.
  json body = *body_member;
  // The is_object test guards value(), which throws on anything else. A body that is no object
  // therefore counts as an ordinary request and is refused later by secured_model_body.
  const bool warm = body.is_object() && body.value("warm", json()) == true;
  if (warm) return admit_warm_up(relay, session, id, std::move(body));
  const bool compaction = body.is_object() && body.value("compaction", json()) == true;
  if (!valid_protocol_id(id)) return error("Meeting Pi protocol id is invalid");
  // From here on the request is admitted, and it is the spawned task that must mark it finished.
  BV_ASSIGN_OR_RETURN(MeetingPiSession::ModelAdmission admitted,
                      session->admit_model(id, compaction));
  spawn(relay, model_task(relay, std::move(body), session, id,
                          std::move(admitted.continuation_token), admitted.cancel));
  return {};
}

// Returns the given links with two callbacks replaced. The closure holds its own copy of the
// relay, so it does not depend on anything local to this call.
Links with_model_relay(Links links, asio::any_io_executor executor) {
  Relay relay{.executor = std::move(executor), .current_user_scope = links.current_user_scope};
  links.start_model_request = [relay](const std::shared_ptr<MeetingPiSession>& session,
                                      const std::string& id, const json& line) {
    return start_model_request(relay, session, id, line);
  };
  links.sanitize_usage = [](const json& usage) { return sanitize_usage(usage); };
  return links;
}

// Succeeds only once a terminal event has been passed on; any other end of the stream is an error.
// It leaves marking the request finished on failure to the calling task.
asio::awaitable<Status> relay_model_request(Relay relay, std::string body,
                                            std::shared_ptr<MeetingPiSession> session,
                                            std::string id, bool warm,
                                            core::async::CancellationToken cancel) {
  if (Status owned = ensure_owner(relay, *session); !owned) co_return owned;
  auto token_wait = api::client::backend_access::access_token();
  auto token_cancel = cancel.cancelled();
  // The operator runs both waits and cancels the one that loses. Index 0 is the token result and
  // index 1 the cancellation; the same pattern is used for the response and for each piece.
  std::variant<api::client::backend_access::TokenResult, std::monostate> token =
      co_await (std::move(token_wait) || std::move(token_cancel));
  if (token.index() == 1) co_return error(std::string(cancelled_text));
  if (!std::get<0>(token)) co_return error("Meeting Pi authentication failed");
  // The wait for the token may have spanned a change of user; without this second check the token
  // of one account could be sent with another's session.
  if (Status owned = ensure_owner(relay, *session); !owned) co_return owned;
  Result<std::string> base = api::client::backend_access::base_url();
  if (!base) co_return error(base.error());

  StreamState state{.started = std::chrono::steady_clock::now()};
  auto send = api::client::chat::send_chat_stream_request(
      *base + std::string(agent_step_path), std::move(*std::get<0>(token)), std::move(body));
  auto send_cancel = cancel.cancelled();
  std::variant<core::http_stream::Outcome<core::http_stream::Response>, std::monostate> opened =
      co_await (std::move(send) || std::move(send_cancel));
  if (opened.index() == 1) co_return error(std::string(cancelled_text));
  if (!std::get<0>(opened)) co_return error("Meeting Pi backend is unavailable");
  core::http_stream::Response response = std::move(*std::get<0>(opened));
  if (response.status() < 200 || response.status() > 299) {
    co_return error(rejected_text(response.status()));
  }
  if (!warm) {
    logging::write("[MeetingPiTiming] backend_headers_received kind={} scope={} duration_ms={}",
                   kind_text(session->kind()), session->scope(), state.elapsed_ms());
  }

  // Pieces do not follow block borders: one may end inside a block or bring several, so they are
  // collected here and taken out as whole blocks.
  SseBuffer buffer;
  for (;;) {
    auto next = response.next();
    auto next_cancel = cancel.cancelled();
    std::variant<core::http_stream::Outcome<std::optional<std::string>>, std::monostate> piece =
        co_await (std::move(next) || std::move(next_cancel));
    if (piece.index() == 1) co_return error(std::string(cancelled_text));
    auto& got = std::get<0>(piece);
    if (!got) co_return error("Meeting Pi backend stream failed");
    // An empty piece marks the end of the stream. It is an error here because a terminal event
    // would have returned before the next read.
    if (!*got) co_return error("Meeting Pi backend stream ended early");
    if (Status kept = buffer.append(**got); !kept) co_return kept;
    // All whole blocks are handled before the next read. A terminal one returns at once and leaves
    // whatever follows it in the buffer.
    while (std::optional<std::string> block = buffer.take()) {
      Result<bool> terminal = co_await consume_block(*block, *session, id, warm, state);
      if (!terminal) co_return error(terminal.error());
      if (*terminal) co_return Status();
    }
    // Checked once per piece, after its blocks, so a change of user ends the relay before another
    // piece is read.
    if (Status owned = ensure_owner(relay, *session); !owned) co_return owned;
  }
}

}  // namespace meeting_pi::transport
