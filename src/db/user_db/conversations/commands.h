// The IPC command bodies of the meeting-records store: transcript append and
// speaker revisions, card create, update, delete, delete all and resume count,
// the card reads and the verified speaker names. Each runs as a task on the
// async runtime and hands its database work to the blocking-worker pool: writes
// on a fresh keyed connection of their own, reads on the signed-in user's cached
// read connection. A worker that does not finish answers "<command> join error:
// <cause>".
//
// The *_with forms take the database host; the plain forms use the process's.
// A blank card id answers at once (null, false or 0) without the sign-in check.
// In a development build a transcript append fails with "Transcript append
// failed (injected <text>)" while the harness file fail-transcript-append holds
// <text> (encryption.h); the spool merge's own appends are not affected.
//
// After every successful transcript write (append or revisions) the hook set
// with set_transcript_written_hook runs on the worker, also when nothing new was
// stored: the MCP server installs one that wakes its live-transcript waiters
// while it runs.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/user_db/conversations/speaker_revisions.h"
#include "db/user_db/conversations/transcript_append.h"
#include "db/user_db/host.h"
#include "db/user_db/records.h"

namespace db::user_db::conversations {

using HostPtr = std::shared_ptr<const host::Host>;

// Replaces the hook (empty: none). Any thread; the hook must not block.
void set_transcript_written_hook(std::function<void()> hook);

boost::asio::awaitable<Result<TranscriptAppendResult>> db_append_conversation_transcript(
    ConversationTranscriptProgress progress);
boost::asio::awaitable<Result<TranscriptAppendResult>> db_append_conversation_transcript_with(
    HostPtr host, ConversationTranscriptProgress progress);

boost::asio::awaitable<Result<std::size_t>> db_apply_speaker_revisions(
    std::string conversation_id, std::vector<SpeakerRevisionInput> revisions);
boost::asio::awaitable<Result<std::size_t>> db_apply_speaker_revisions_with(
    HostPtr host, std::string conversation_id, std::vector<SpeakerRevisionInput> revisions);

boost::asio::awaitable<Result<records::ChatConversationIO>> db_create_conversation(
    records::ChatConversationIO conversation);
boost::asio::awaitable<Result<records::ChatConversationIO>> db_create_conversation_with(
    HostPtr host, records::ChatConversationIO conversation);

boost::asio::awaitable<Result<records::ChatConversationIO>> db_update_conversation(
    records::ChatConversationIO conversation);
boost::asio::awaitable<Result<records::ChatConversationIO>> db_update_conversation_with(
    HostPtr host, records::ChatConversationIO conversation);

boost::asio::awaitable<Result<bool>> db_delete_conversation(std::string id);
boost::asio::awaitable<Result<bool>> db_delete_conversation_with(HostPtr host, std::string id);

boost::asio::awaitable<Status> db_delete_all_conversations();
boost::asio::awaitable<Status> db_delete_all_conversations_with(HostPtr host);

boost::asio::awaitable<Result<std::int64_t>> db_increment_resume_count(std::string conversation_id);
boost::asio::awaitable<Result<std::int64_t>> db_increment_resume_count_with(
    HostPtr host, std::string conversation_id);

boost::asio::awaitable<Result<std::vector<records::ChatConversationIO>>> db_get_all_conversations();
boost::asio::awaitable<Result<std::vector<records::ChatConversationIO>>>
db_get_all_conversations_with(HostPtr host);

boost::asio::awaitable<Result<std::optional<records::ChatConversationIO>>>
db_get_conversation_by_id(std::string id);
boost::asio::awaitable<Result<std::optional<records::ChatConversationIO>>>
db_get_conversation_by_id_with(HostPtr host, std::string id);

boost::asio::awaitable<Result<std::vector<records::ConversationSummaryIO>>>
db_get_conversation_summaries();
boost::asio::awaitable<Result<std::vector<records::ConversationSummaryIO>>>
db_get_conversation_summaries_with(HostPtr host);

boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_speaker_names(
    std::vector<std::string> conversation_ids);
boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_speaker_names_with(
    HostPtr host, std::vector<std::string> conversation_ids);

}  // namespace db::user_db::conversations
