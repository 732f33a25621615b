/*
 * Turns each meeting-records command into a job for the blocking pool and awaits it. Writes go
 * through on_fresh_connection, which opens the user's database on the worker and lends the
 * connection to the work. Reads go through on_worker, because the functions they call get a
 * connection from the host themselves. Checks for blank ids and titles come before the job is
 * queued, so a refused call costs neither a worker nor an open. Jobs own their arguments, since
 * they run on another thread, and the two transcript writes share one process-wide hook.
 */
#include "db/user_db/conversations/commands.h"

#include <mutex>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "db/user_db/connection.h"
#include "db/user_db/conversations/read.h"
#include "db/user_db/conversations/speaker_names.h"
#include "db/user_db/conversations/write.h"
#include "db/user_db/encryption.h"

namespace db::user_db::conversations {

namespace {

std::mutex hook_mutex;
std::function<void()> transcript_written_hook;  // guarded by hook_mutex

// Copies the hook under the lock and calls the copy after releasing it, so a hook that itself
// calls set_transcript_written_hook does not deadlock on this non-recursive mutex. A call that has
// already made its copy can still run the old hook after a replacement, so whatever a hook
// captures must outlive such a late call.
void transcript_written() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = transcript_written_hook;
  }
  if (hook) hook();
}

// Runs `work(connection)` on a blocking worker with a fresh keyed connection of
// the signed-in user; the connection closes when the work ends.
template <class Work>
auto on_fresh_connection(HostPtr host, std::string_view command, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, platform::sqlite::Connection&>> {
  using R = std::invoke_result_t<Work&, platform::sqlite::Connection&>;
  // The open belongs inside the job because it blocks on file I/O and perhaps a key derivation.
  // The lambda is mutable so that `work` is called as the non-const Work& from which R was
  // deduced.
  auto job = [host = std::move(host), work = std::move(work)]() mutable -> R {
    auto opened = connection::prepare_and_open(*host);
    // A failed open becomes the command's own error, unchanged, and the work is not run; R must
    // therefore be a Result or a Status.
    if (!opened.has_value()) return std::unexpected(std::move(opened).error());
    // The connection is destroyed when the job returns, so the result must own its data and not
    // refer to the connection or its statements.
    return work(opened->connection);
  };
  // The coroutine holds only a view of the command name and its body starts when it is awaited, so
  // the name must live that long; the callers here pass string literals.
  auto prefix = core::async::join_error_prefix(command);
  co_return co_await core::async::run_blocking(std::move(job), std::move(prefix));
}

// For work that needs no connection handed to it: the card and speaker reads take the host
// instead, so opening one here would be a second, needless open.
template <class Work>
auto on_worker(std::string_view command, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&>> {
  auto prefix = core::async::join_error_prefix(command);
  co_return co_await core::async::run_blocking(std::move(work), std::move(prefix));
}

}  // namespace

void set_transcript_written_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  // The assignment destroys the previous hook while the lock is held, so the destructors of its
  // captures must not set a hook in turn.
  transcript_written_hook = std::move(hook);
}

boost::asio::awaitable<Result<TranscriptAppendResult>> db_append_conversation_transcript_with(
    HostPtr host, ConversationTranscriptProgress progress) {
  // Tested before any job is queued, so an injected failure opens no connection and leaves the
  // database untouched.
  if (auto injected = encryption::dev_injected_append_failure(*host)) {
    co_return error("Transcript append failed (injected " + *injected + ")");
  }
  auto work = [progress = std::move(progress)](
                  platform::sqlite::Connection& c) -> Result<TranscriptAppendResult> {
    auto result = append_transcript_progress(c, progress);
    // Runs once the append has returned, still on the worker and before the awaiting caller sees
    // the result; a failed append notifies nobody.
    if (result.has_value()) transcript_written();
    return result;
  };
  co_return co_await on_fresh_connection(std::move(host), "db_append_conversation_transcript",
                                         std::move(work));
}

boost::asio::awaitable<Result<std::size_t>> db_apply_speaker_revisions_with(
    HostPtr host, std::string conversation_id, std::vector<SpeakerRevisionInput> revisions) {
  auto work = [id = std::move(conversation_id), revisions = std::move(revisions)](
                  platform::sqlite::Connection& c) -> Result<std::size_t> {
    auto result = apply_speaker_revisions(c, id, revisions);
    if (result.has_value()) transcript_written();
    return result;
  };
  co_return co_await on_fresh_connection(std::move(host), "db_apply_speaker_revisions",
                                         std::move(work));
}

boost::asio::awaitable<Result<records::ChatConversationIO>> db_create_conversation_with(
    HostPtr host, records::ChatConversationIO conversation) {
  if (is_blank(conversation.id) || is_blank(conversation.title)) {
    co_return error(std::string(invalid_conversation_text));
  }
  // The clock is captured now because `host` is moved away in the co_return below; reading
  // host->clock after that move would go through an emptied pointer.
  auto work = [conversation = std::move(conversation), clock = host->clock](
                  platform::sqlite::Connection& c) -> Result<records::ChatConversationIO> {
    BV_TRY(create_conversation(c, conversation, *clock));
    // Answers with the card as the caller sent it, not as read back from the table. The lambda is
    // not mutable, so its captured card is const and this return copies it.
    return conversation;
  };
  co_return co_await on_fresh_connection(std::move(host), "db_create_conversation",
                                         std::move(work));
}

boost::asio::awaitable<Result<records::ChatConversationIO>> db_update_conversation_with(
    HostPtr host, records::ChatConversationIO conversation) {
  if (is_blank(conversation.id) || is_blank(conversation.title)) {
    co_return error(std::string(invalid_conversation_text));
  }
  auto work = [conversation = std::move(conversation)](
                  platform::sqlite::Connection& c) -> Result<records::ChatConversationIO> {
    BV_TRY(update_conversation(c, conversation));
    return conversation;
  };
  co_return co_await on_fresh_connection(std::move(host), "db_update_conversation",
                                         std::move(work));
}

boost::asio::awaitable<Result<bool>> db_delete_conversation_with(HostPtr host, std::string id) {
  if (is_blank(id)) co_return false;
  auto work = [id = std::move(id)](platform::sqlite::Connection& c) {
    return delete_conversation(c, id);
  };
  co_return co_await on_fresh_connection(std::move(host), "db_delete_conversation",
                                         std::move(work));
}

boost::asio::awaitable<Status> db_delete_all_conversations_with(HostPtr host) {
  auto work = [](platform::sqlite::Connection& c) { return delete_all_conversations(c); };
  co_return co_await on_fresh_connection(std::move(host), "db_delete_all_conversations",
                                         std::move(work));
}

boost::asio::awaitable<Result<std::int64_t>> db_increment_resume_count_with(
    HostPtr host, std::string conversation_id) {
  if (is_blank(conversation_id)) co_return std::int64_t{0};
  auto work = [id = std::move(conversation_id),
               clock = host->clock](platform::sqlite::Connection& c) {
    return increment_resume_count(c, id, *clock);
  };
  co_return co_await on_fresh_connection(std::move(host), "db_increment_resume_count",
                                         std::move(work));
}

boost::asio::awaitable<Result<std::vector<records::ChatConversationIO>>>
db_get_all_conversations_with(HostPtr host) {
  // The read takes the host by reference, so the job itself holds the shared pointer for as long
  // as the read runs.
  auto work = [host = std::move(host)] { return get_all_conversations(*host); };
  co_return co_await on_worker("db_get_all_conversations", std::move(work));
}

boost::asio::awaitable<Result<std::optional<records::ChatConversationIO>>>
db_get_conversation_by_id_with(HostPtr host, std::string id) {
  // An empty optional inside a successful result means "no such card", which callers can tell
  // apart from an error.
  if (is_blank(id)) co_return std::optional<records::ChatConversationIO>();
  auto work = [host = std::move(host), id = std::move(id)] {
    return get_conversation_by_id(*host, id);
  };
  co_return co_await on_worker("db_get_conversation_by_id", std::move(work));
}

boost::asio::awaitable<Result<std::vector<records::ConversationSummaryIO>>>
db_get_conversation_summaries_with(HostPtr host) {
  auto work = [host = std::move(host)] { return get_conversation_summaries(*host); };
  co_return co_await on_worker("db_get_conversation_summaries", std::move(work));
}

boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_speaker_names_with(
    HostPtr host, std::vector<std::string> conversation_ids) {
  // An empty id list gets no early answer here; it goes to a worker like any other.
  auto work = [host = std::move(host), ids = std::move(conversation_ids)] {
    return get_speaker_names(*host, ids);
  };
  co_return co_await on_worker("db_get_speaker_names", std::move(work));
}

// The process-host forms.

boost::asio::awaitable<Result<TranscriptAppendResult>> db_append_conversation_transcript(
    ConversationTranscriptProgress progress) {
  // This function and those below are not coroutines: they fetch the process's host at the call
  // and move the arguments into the other form's coroutine, so the returned awaitable depends on
  // nothing in the caller's scope.
  return db_append_conversation_transcript_with(host::process_host(), std::move(progress));
}
boost::asio::awaitable<Result<std::size_t>> db_apply_speaker_revisions(
    std::string conversation_id, std::vector<SpeakerRevisionInput> revisions) {
  return db_apply_speaker_revisions_with(host::process_host(), std::move(conversation_id),
                                         std::move(revisions));
}
boost::asio::awaitable<Result<records::ChatConversationIO>> db_create_conversation(
    records::ChatConversationIO conversation) {
  return db_create_conversation_with(host::process_host(), std::move(conversation));
}
boost::asio::awaitable<Result<records::ChatConversationIO>> db_update_conversation(
    records::ChatConversationIO conversation) {
  return db_update_conversation_with(host::process_host(), std::move(conversation));
}
boost::asio::awaitable<Result<bool>> db_delete_conversation(std::string id) {
  return db_delete_conversation_with(host::process_host(), std::move(id));
}
boost::asio::awaitable<Status> db_delete_all_conversations() {
  return db_delete_all_conversations_with(host::process_host());
}
boost::asio::awaitable<Result<std::int64_t>> db_increment_resume_count(
    std::string conversation_id) {
  return db_increment_resume_count_with(host::process_host(), std::move(conversation_id));
}
boost::asio::awaitable<Result<std::vector<records::ChatConversationIO>>>
db_get_all_conversations() {
  return db_get_all_conversations_with(host::process_host());
}
boost::asio::awaitable<Result<std::optional<records::ChatConversationIO>>>
db_get_conversation_by_id(std::string id) {
  return db_get_conversation_by_id_with(host::process_host(), std::move(id));
}
boost::asio::awaitable<Result<std::vector<records::ConversationSummaryIO>>>
db_get_conversation_summaries() {
  return db_get_conversation_summaries_with(host::process_host());
}
boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_speaker_names(
    std::vector<std::string> conversation_ids) {
  return db_get_speaker_names_with(host::process_host(), std::move(conversation_ids));
}

}  // namespace db::user_db::conversations
