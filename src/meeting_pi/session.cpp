/*
 * Exchanges JSON lines with a worker process and pairs its replies with the coroutines that wait
 * for them. request() files a oneshot sender under the message id, queues the line on the writer,
 * then awaits first the write and after it the reply that complete_pending() delivers.
 * begin_request() opens a model turn, admit_model() counts its steps and finish_request() closes
 * it. Apart from stop_mutex_, which is held through stop(), the only nested locks are turn_mutex_
 * under active_mutex_ or cancels_mutex_, so code that holds turn_mutex_ must not lock either of
 * those.
 */
#include "meeting_pi/session.h"

#include <system_error>
#include <variant>

#include "core/async_deadline.h"
#include "logging/logging.h"
#include "meeting_pi/detail/line_writer.h"
#include "meeting_pi/protocol.h"

namespace meeting_pi {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Bounds the set of timed-out ids; note_timed_out() empties it before it would grow past this
// size.
constexpr std::size_t timed_out_limit = 257;
// Steps 0 to 7 let advance_model_turn() go on, so a turn gets eight counted steps and the ninth is
// refused.
constexpr std::uint8_t model_step_limit = 8;
// A time-out beyond this waits without a deadline (the timer cannot hold it).
constexpr auto longest_deadline = std::chrono::hours(24 * 365);

struct WriteFailed {
  std::string text;
};
// The reply's sender went away without sending anything, which is different from an error reply.
struct ChannelClosed {};
using WaitOutcome = std::variant<WriteFailed, ChannelClosed, Reply>;

// Waits in two stages under one deadline: the reply is awaited only after the write succeeded, so
// a failed write ends the wait at once instead of using up the time-out. An empty optional from
// either receiver means that its sender was dropped unused.
asio::awaitable<WaitOutcome> wait_write_then_reply(core::async::OneshotReceiver<Status> written,
                                                   core::async::OneshotReceiver<Reply> reply) {
  std::optional<Status> write = co_await written.receive();
  if (!write) co_return WaitOutcome(WriteFailed{"Could not communicate with Meeting Pi"});
  if (!*write) co_return WaitOutcome(WriteFailed{write->error()});
  std::optional<Reply> answer = co_await reply.receive();
  if (!answer) co_return WaitOutcome(ChannelClosed{});
  co_return WaitOutcome(std::move(*answer));
}

// Marks a queued line abandoned when its waiter leaves before the write ended.
struct AbandonOnExit {
  std::shared_ptr<std::atomic<bool>> flag;
  // Set once the write's outcome is known; until then, destroying the waiting coroutine raises the
  // flag.
  bool finished = false;
  ~AbandonOnExit() {
    if (!finished) flag->store(true);
  }
};

}  // namespace

void StderrTail::append(std::string_view chunk) {
  std::lock_guard lock(mutex_);
  bytes_.append(chunk);
  // Drops the oldest bytes: with 4,000 held and a chunk of 200, the first 104 go and 4,096 remain.
  // The cut is by bytes, so it can fall inside a character or a line.
  if (bytes_.size() > capacity) bytes_.erase(0, bytes_.size() - capacity);
}

std::string StderrTail::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

// Members are initialised in the order the header declares them. scope_ is built from the members,
// not from parts, because the strings in parts have been moved out by then; moving the scope_
// declaration above them would make it read unset fields.
MeetingPiSession::MeetingPiSession(Parts parts)
    : owner_(std::move(parts.owner.scope)),
      kind_(parts.owner.kind),
      meeting_id_(std::move(parts.meeting_id)),
      journal_id_(std::move(parts.journal_id)),
      scope_(scope_label(owner_, kind_, meeting_id_, journal_id_)),
      workspace_(std::move(parts.workspace)),
      stderr_tail_(parts.stderr_tail ? std::move(parts.stderr_tail)
                                     : std::make_shared<StderrTail>()),
      writer_(detail::LineWriter::start(std::move(parts.stdin_pipe))),
      child_(std::move(parts.child)) {}

// Kills the process group before deleting the folder, so that the worker does not go on using
// files there. After stop() the same steps run again; a folder that is already gone is no error
// for remove_all.
MeetingPiSession::~MeetingPiSession() {
  writer_->close();
  {
    std::lock_guard lock(child_mutex_);
    child_.kill_group();
  }
  remove_workspace();
}

void MeetingPiSession::stop() {
  // A second caller waits for the first to finish, so the worker is gone and
  // its folder deleted whenever stop() returns (application exit relies on it).
  std::lock_guard stopping(stop_mutex_);
  // The flag goes up before anything is torn down, so send(), post() and request() calls that
  // start from here on are refused.
  if (stopped_.exchange(true)) return;
  cancel_models();
  cancel_model_turn();
  std::map<std::string, core::async::OneshotSender<Reply>> waiters;
  {
    std::lock_guard lock(pending_mutex_);
    // Takes the waiters out under the lock and answers them after it is released, so a resumed
    // request() can take pending_mutex_ again.
    waiters.swap(pending_);
  }
  for (auto& [id, sender] : waiters) sender.send(error("Meeting Pi worker stopped"));
  writer_->close();
  {
    std::lock_guard lock(child_mutex_);
    child_.kill_group();
    // The group was just killed: reaping takes moments. The private folder
    // goes now rather than with the last holder, which may never come when
    // the process exits right after stopping its workers.
    (void)child_.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }
  remove_workspace();
}

void MeetingPiSession::remove_workspace() {
  if (workspace_.empty()) return;
  // The error_code overload keeps a file system error from throwing, which matters because the
  // destructor calls this too.
  std::error_code ignored;
  std::filesystem::remove_all(workspace_, ignored);
}

Status MeetingPiSession::post(const json& message) {
  if (stopped()) return error("Meeting Pi worker is unavailable");
  BV_ASSIGN_OR_RETURN(std::string line, encode_line(message));
  // With no done sender, a write that fails later is reported to nobody; success here means only
  // that the line was queued.
  writer_->push({.bytes = std::move(line), .abandoned = nullptr, .done = std::nullopt});
  return {};
}

asio::awaitable<Status> MeetingPiSession::send(json message) {
  if (stopped()) co_return error("Meeting Pi worker is unavailable");
  Result<std::string> line = encode_line(message);
  if (!line) co_return error(line.error());
  auto [done, written] = core::async::make_oneshot<Status>();
  AbandonOnExit guard{std::make_shared<std::atomic<bool>>(false)};
  writer_->push({.bytes = std::move(*line), .abandoned = guard.flag, .done = std::move(done)});
  std::optional<Status> outcome = co_await written.receive();
  // The writer has answered or dropped its sender, so the guard must no longer mark the line as
  // abandoned.
  guard.finished = true;
  if (!outcome) co_return error("Could not communicate with Meeting Pi");
  co_return std::move(*outcome);
}

asio::awaitable<Reply> MeetingPiSession::request(json message,
                                                 std::chrono::steady_clock::duration timeout) {
  if (stopped()) co_return error("Meeting Pi worker is unavailable");
  Result<std::string> id = protocol_id(message);
  if (!id) co_return error(id.error());
  Result<std::string> line = encode_line(message);
  if (!line) co_return error(line.error());
  auto [reply_tx, reply_rx] = core::async::make_oneshot<Reply>();
  {
    std::lock_guard lock(pending_mutex_);
    // Replies are matched by id alone, so a second request with an id still in flight is refused
    // rather than replacing the first waiter.
    if (pending_.contains(*id)) co_return error("Meeting Pi request id is already active");
    // Filed before the line is queued; otherwise a quick reply could arrive while
    // complete_pending() still finds no waiter.
    pending_.emplace(*id, std::move(reply_tx));
  }
  auto [done, written] = core::async::make_oneshot<Status>();
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  writer_->push({.bytes = std::move(*line), .abandoned = abandoned, .done = std::move(done)});

  WaitOutcome outcome;
  if (timeout > longest_deadline) {
    outcome = co_await wait_write_then_reply(std::move(written), std::move(reply_rx));
  } else {
    core::async::Timed<WaitOutcome> timed = co_await core::async::with_deadline(
        wait_write_then_reply(std::move(written), std::move(reply_rx)), timeout);
    if (!timed) {
      // The abandoned flag stops a line that is still queued from being written. The id then moves
      // from pending_ to timed_out_, so a late reply to a line already written is recognised and
      // dropped quietly.
      abandoned->store(true);
      remove_pending(*id);
      note_timed_out(*id);
      co_return error("Meeting Pi worker timed out");
    }
    outcome = std::move(*timed);
  }
  if (auto* failed = std::get_if<WriteFailed>(&outcome)) {
    // Without a written line no reply will come to take the entry out. If stop() has already
    // swapped the map, the erase finds nothing.
    remove_pending(*id);
    // A stop while the line was queued fails the write too; the waiter hears
    // of the stop, as if the reply had been pending.
    if (stopped()) co_return error("Meeting Pi worker stopped");
    co_return error(failed->text);
  }
  if (std::holds_alternative<ChannelClosed>(outcome)) co_return error("Meeting Pi worker stopped");
  co_return std::get<Reply>(std::move(outcome));
}

void MeetingPiSession::remove_pending(const std::string& id) {
  std::lock_guard lock(pending_mutex_);
  pending_.erase(id);
}

void MeetingPiSession::note_timed_out(const std::string& id) {
  std::lock_guard lock(pending_mutex_);
  // Forgets the whole set rather than its oldest id: the 258th distinct id finds 257 entries,
  // clears them and is then stored alone. A late reply to a forgotten id is logged as unmatched.
  if (timed_out_.size() >= timed_out_limit) timed_out_.clear();
  timed_out_.insert(id);
}

std::size_t MeetingPiSession::timed_out_count() const {
  std::lock_guard lock(pending_mutex_);
  return timed_out_.size();
}

Status MeetingPiSession::complete_pending(const std::string& id, Reply reply) {
  std::optional<core::async::OneshotSender<Reply>> waiter;
  bool gave_up = false;
  {
    std::lock_guard lock(pending_mutex_);
    // extract() makes the taker the sole owner of the sender, so a second reply with the same id
    // finds no waiter. The send itself happens after the lock is released.
    if (auto node = pending_.extract(id)) {
      waiter.emplace(std::move(node.mapped()));
    } else {
      // Erasing uses up the note: the first late reply is silent, another one with the same id is
      // logged.
      gave_up = timed_out_.erase(id) > 0;
    }
  }
  if (waiter) {
    waiter->send(std::move(reply));
    return {};
  }
  if (!gave_up) {
    logging::write("[MeetingPi] unmatched_reply kind={} scope={} dropped", kind_text(kind_),
                   scope_);
  }
  return {};
}

Status MeetingPiSession::begin_request(const std::string& id) {
  std::lock_guard lock(active_mutex_);
  if (active_request_) return error("Meeting Pi already has an active prompt");
  // Each prompt starts with an open turn, zero steps and no token, so nothing carries over from
  // the previous one. The id is recorded after that.
  BV_TRY(reset_model_turn(true));
  active_request_ = id;
  return {};
}

void MeetingPiSession::finish_request(const std::string& id) {
  {
    std::lock_guard lock(active_mutex_);
    // Only the matching id clears the active request, whereas the model turn below is closed
    // whichever id was given.
    if (active_request_ == id) active_request_.reset();
  }
  cancel_model_turn();
}

Result<bool> MeetingPiSession::accepts_event(const std::string& id) const {
  std::lock_guard lock(active_mutex_);
  // With no active request the answer is false, not an error.
  return active_request_ && *active_request_ == id;
}

Status MeetingPiSession::reset_model_turn(bool open) {
  std::lock_guard lock(turn_mutex_);
  model_turn_ = ModelTurnState{.continuation_token = std::nullopt, .open = open, .steps = 0};
  return {};
}

// The first step needs no token and returns none; every later one must use up a stored token. For
// example, step one returns nothing, store_continuation_token("t") follows, and step two returns
// "t". A third call without a new token fails and leaves the count at 2.
Result<std::optional<std::string>> MeetingPiSession::advance_model_turn() {
  std::lock_guard lock(turn_mutex_);
  if (!model_turn_.open || model_turn_.steps >= model_step_limit) {
    return error("Meeting Pi model step limit reached");
  }
  std::optional<std::string> token;
  if (model_turn_.steps > 0) {
    // exchange() empties the slot, so a token authorises one step only.
    token = std::exchange(model_turn_.continuation_token, std::nullopt);
    if (!token) return error("Meeting Pi continuation is not authorized");
  }
  ++model_turn_.steps;
  return token;
}

Status MeetingPiSession::store_continuation_token(std::string token) {
  std::lock_guard lock(turn_mutex_);
  // A token makes sense only between steps: at 0 none has run, and at 8 no further step could use
  // it. A second token stored before the next step replaces the first.
  if (!model_turn_.open || model_turn_.steps < 1 || model_turn_.steps >= model_step_limit) {
    return error("Meeting Pi continuation is not expected");
  }
  model_turn_.continuation_token = std::move(token);
  return {};
}

ModelTurnState MeetingPiSession::model_turn() const {
  std::lock_guard lock(turn_mutex_);
  return model_turn_;
}

Result<MeetingPiSession::ModelAdmission> MeetingPiSession::admit_model(const std::string& id,
                                                                       bool compaction) {
  {
    std::lock_guard lock(active_mutex_);
    if (!active_request_) return error("Meeting Pi model request has no active prompt");
  }
  std::lock_guard lock(cancels_mutex_);
  // One relay runs at a time, whatever its id: an entry stays in the map until finish_model()
  // removes it, even after it was cancelled.
  if ((cache_warm_.running && cache_warm_.running->request_id == id) || !model_cancels_.empty()) {
    return error("Meeting Pi model request is already active");
  }
  ModelAdmission admitted;
  if (!compaction) {
    // Runs before the entry is added, so a refused step leaves no relay registered. A compaction
    // skips it and uses up neither a step nor the token.
    BV_ASSIGN_OR_RETURN(admitted.continuation_token, advance_model_turn());
  }
  model_cancels_.emplace(id, admitted.cancel);
  return admitted;
}

Result<core::async::CancellationToken> MeetingPiSession::admit_cache_warm(const std::string& id) {
  if (stopped()) return error("Meeting Pi worker stopped");
  std::optional<core::async::CancellationToken> replaced;
  core::async::CancellationToken cancel;
  {
    std::lock_guard lock(cancels_mutex_);
    if (model_cancels_.contains(id)) return error("Meeting Pi model request is already active");
    if (cache_warm_.running && cache_warm_.running->request_id == id) {
      return error("Meeting Pi cache warm-up is already active");
    }
    // Values 0 to 5 pass, which admits six warm-ups; the seventh call finds 6 and fails.
    // finish_cache_warm() does not lower the count.
    if (cache_warm_.started > 5) return error("Meeting Pi cache warm-up limit reached");
    if (cache_warm_.running) replaced = cache_warm_.running->cancel;
    cache_warm_.running = CacheWarmSlot::Running{.request_id = id, .cancel = cancel};
    ++cache_warm_.started;
  }
  // Raised after the new warm-up holds the slot and the lock is free, so the old one can call
  // finish_cache_warm() without blocking on this call.
  if (replaced) replaced->cancel();
  return cancel;
}

// Registers a relay without the checks of admit_model(); a token already stored under this id is
// replaced and not raised.
core::async::CancellationToken MeetingPiSession::start_model(const std::string& id) {
  core::async::CancellationToken token;
  std::lock_guard lock(cancels_mutex_);
  model_cancels_.insert_or_assign(id, token);
  return token;
}

void MeetingPiSession::finish_model(const std::string& id) {
  std::optional<core::async::CancellationToken> token;
  {
    std::lock_guard lock(cancels_mutex_);
    if (auto node = model_cancels_.extract(id)) token = node.mapped();
  }
  // Wakes a wait on the flag that is still running, as a released sender would.
  if (token) token->cancel();
}

// Copies the tokens and raises them without the lock, because a woken relay ends through
// finish_model(), which takes the same mutex. The entries stay until then.
void MeetingPiSession::cancel_turn_models() {
  std::vector<core::async::CancellationToken> tokens;
  {
    std::lock_guard lock(cancels_mutex_);
    for (const auto& [id, token] : model_cancels_) tokens.push_back(token);
  }
  for (const auto& token : tokens) token.cancel();
}

bool MeetingPiSession::model_relays_running() const {
  std::lock_guard lock(cancels_mutex_);
  return !model_cancels_.empty();
}

void MeetingPiSession::cancel_models() {
  cancel_turn_models();
  std::optional<core::async::CancellationToken> warm;
  {
    std::lock_guard lock(cancels_mutex_);
    if (cache_warm_.running) warm = cache_warm_.running->cancel;
  }
  if (warm) warm->cancel();
}

void MeetingPiSession::start_cache_warm(const std::string& id,
                                        core::async::CancellationToken cancel) {
  std::lock_guard lock(cancels_mutex_);
  cache_warm_.running = CacheWarmSlot::Running{.request_id = id, .cancel = std::move(cancel)};
  cache_warm_.started = static_cast<std::uint8_t>(cache_warm_.started + 1);
}

void MeetingPiSession::finish_cache_warm(const std::string& id) {
  std::lock_guard lock(cancels_mutex_);
  // The id check protects a successor: a replaced warm-up that ends late must not clear the slot
  // of the one that took its place.
  if (cache_warm_.running && cache_warm_.running->request_id == id) cache_warm_.running.reset();
}

std::vector<std::filesystem::path> MeetingPiSession::document_roots() const {
  std::lock_guard lock(roots_mutex_);
  return document_roots_;
}

void MeetingPiSession::set_document_roots(std::vector<std::filesystem::path> roots) {
  std::lock_guard lock(roots_mutex_);
  document_roots_ = std::move(roots);
}

// Shares child_mutex_ with stop(), so a call made during the stop can wait while the worker is
// being reaped.
std::optional<std::string> MeetingPiSession::try_exit_text() {
  std::lock_guard lock(child_mutex_);
  if (auto exit = child_.try_wait()) return exit->text();
  return std::nullopt;
}

}  // namespace meeting_pi
