/*
 * Runs one prompt against the session of a meeting's journal and gives back the worker's answer.
 * meeting_pi_prompt checks the input and looks up the journal's owner, finds or starts the
 * session, waits for its turn lock, and syncs the journal if needed before it sends the prompt.
 * The lock is held until the coroutine ends, so the sync, prompt and timeout handling of one call
 * do not mix with those of another. The signed-in user is compared with the session's owner last,
 * once the waits are over.
 */
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "meeting_pi/owner.h"
#include "meeting_pi/prompt_input.h"
#include "meeting_pi/protocol.h"
#include "meeting_pi/turn_commands.h"
#include "meeting_pi/turns.h"

namespace meeting_pi {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Applies to each request on its own: the first prompt of a session may spend up to 120 s on the
// sync and another 120 s on its answer.
constexpr auto turn_timeout = std::chrono::seconds(120);

// Whole milliseconds, rounded down; the steady clock keeps the figure right when the system time
// is changed.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sends the journal from its start when the worker does not hold it yet; a
// failure removes and stops the session.
asio::awaitable<Status> hydrate(MeetingPiState& state,
                                const std::shared_ptr<MeetingPiSession>& session, bool created) {
  const Clock::time_point started = Clock::now();
  Status outcome;
  // The caller holds the turn lock, so a prompt that waited behind the first one sees the flag
  // that one set and skips the sync.
  if (created || !session->hydrated.load()) {
    // Offset 0 together with replace asks for the whole journal anew instead of an addition to
    // what was sent before.
    const SyncFields fields{.from_offset = 0, .replace = true, .setup_allowed = false};
    nlohmann::json message = sync_command(fields);
    Reply reply = co_await session->request(std::move(message), turn_timeout);
    if (!reply) {
      outcome = error(reply.error());
    } else if (Result<MeetingPiSyncResult> read = parse_sync_result(*reply); !read) {
      outcome = error(read.error());
    } else {
      // Set only after the reply has been read as a valid sync result; a reply that cannot be read
      // counts as a failure.
      session->hydrated = true;
    }
    // A session whose sync failed must not stay registered, or the next prompt would find it
    // again; once it is removed, that prompt starts a new worker.
    if (!outcome) state.remove_and_stop(session);
  }
  logging::write(
      "[MeetingPiTiming] hydration_finished kind={} scope={} created={} success={} duration_ms={}",
      kind_text(session->kind()), session->scope(), created, outcome.has_value(),
      ms_since(started));
  co_return outcome;
}

}  // namespace

// Runs the lookup on the blocking pool so that it does not hold up the coroutine's thread. The
// reference parameters are not copied into the coroutine, so the caller must keep them alive until
// it completes.
asio::awaitable<Result<ContextOwner>> validate_context_owner(const Links& links,
                                                             const std::string& meeting_id,
                                                             const std::string& journal_id) {
  // The closure owns copies of the lookup and both ids, so the pool thread does not depend on the
  // caller's strings.
  auto check = [lookup = links.context_owner, meeting_id, journal_id] {
    return std::optional<Result<ContextOwner>>(lookup(meeting_id, journal_id));
  };
  Result<std::optional<Result<ContextOwner>>> ran =
      co_await core::async::run_blocking(std::move(check));
  // Covers a pool failure and an empty outcome; an error of the lookup itself sits one level
  // deeper and is returned unchanged below.
  if (!ran || !*ran) co_return error("Meeting Pi ownership check did not complete");
  co_return std::move(**ran);
}

}  // namespace meeting_pi

namespace meeting_pi::commands {

// The strings are taken by value so that they live in the coroutine's frame across its
// suspensions. The input checks come before session(), so a refused prompt never starts a worker.
asio::awaitable<Result<std::string>> meeting_pi_prompt(
    ipc::CallingWindow window, std::shared_ptr<MeetingPiState> state, std::string meeting_id,
    std::string journal_id, std::string request_id, std::string prompt,
    std::optional<std::string> action, std::optional<std::string> user_instruction,
    std::optional<std::string> output_language,
    std::optional<std::vector<std::string>> images_base64, std::optional<std::string> user_name,
    std::optional<std::string> account_name) {
  if (window.window_label != "main") {
    co_return error("Meeting Pi is available only in the live meeting window");
  }
  // Start of queue_ms, which therefore includes the owner lookup, the wait for the lock and the
  // sync; duration_ms starts only after them.
  const Clock::time_point queued = Clock::now();
  std::vector<std::string> images = images_base64.value_or(std::vector<std::string>());
  if (Status checked = validate_images(images); !checked) co_return error(checked.error());
  Result<ContextOwner> owner =
      co_await validate_context_owner(state->links(), meeting_id, journal_id);
  if (!owner) co_return error(owner.error());
  const bool live = owner->kind == ContextKind::live_meeting;
  // Views and pointers into the parameters, valid only until those are moved into PromptFields
  // below.
  const PromptInput input{.request_id = request_id,
                          .prompt = prompt,
                          .action = &action,
                          .user_instruction = &user_instruction,
                          .output_language = &output_language};
  if (Status checked = validate_prompt_input(input, live); !checked) {
    co_return error(checked.error());
  }
  Result<MeetingPiState::Found> found = state->session(*owner, meeting_id, journal_id);
  if (!found) co_return error(found.error());
  const std::shared_ptr<MeetingPiSession> session = found->session;
  // Comes before the wait for the turn lock, not after it.
  co_await preempt_setup(session, true);
  core::async::Mutex::Guard turn = co_await session->turn_lock.lock();

  if (Status hydrated = co_await hydrate(*state, session, found->created); !hydrated) {
    co_return error(hydrated.error());
  }
  // From here on there is no early return until finish_request, so a request that was begun is
  // also finished, whether or not the worker answered.
  if (Status begun = session->begin_request(request_id); !begun) co_return error(begun.error());
  const Clock::time_point started = Clock::now();
  logging::write("[MeetingPi] prompt_started kind={} scope={} request_id={} queue_ms={}",
                 kind_text(session->kind()), session->scope(), request_id, ms_since(queued));
  // Logs whether there is an instruction and how long it is, not its text.
  logging::write("[MeetingPi] prompt_slot request_id={} user_instruction={} chars={}", request_id,
                 user_instruction.has_value(),
                 user_instruction ? char_count(*user_instruction) : std::size_t{0});

  // request_id is copied because finish_request and the last log line still need it; the other
  // strings are moved.
  PromptFields fields{.request_id = request_id,
                      .prompt = std::move(prompt),
                      .action = std::move(action),
                      .user_instruction = std::move(user_instruction),
                      .output_language = std::move(output_language),
                      .images_base64 = std::move(images),
                      .user_name = std::move(user_name),
                      .account_name = std::move(account_name)};
  Reply reply = co_await session->request(prompt_command(fields), turn_timeout);
  // The timeout is recognised by its exact text, so that text must stay the same as the one
  // request() reports. The turn is stopped while the lock is still held, before another prompt can
  // use the worker.
  if (!reply && reply.error() == "Meeting Pi worker timed out") {
    co_await stop_worker_turn(session);
  }
  session->finish_request(request_id);
  // The owner check goes first, so after a change of user neither the answer nor the worker's
  // error is returned. The lambda lets it return early while the log line below still runs.
  Result<std::string> answer = [&]() -> Result<std::string> {
    BV_TRY(ensure_session_owner(state->links().current_user_scope, *session));
    if (!reply) return error(reply.error());
    return parse_prompt_result(*reply);
  }();
  logging::write(
      "[MeetingPi] prompt_finished kind={} scope={} request_id={} success={} duration_ms={}",
      kind_text(session->kind()), session->scope(), request_id, answer.has_value(),
      ms_since(started));
  co_return answer;
}

}  // namespace meeting_pi::commands
