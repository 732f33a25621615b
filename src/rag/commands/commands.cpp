/*
 * Carries out the RAG commands as coroutines, most of which pack their arguments into a closure
 * and await it through frame::off_main(). Work on stored data first calls
 * ensure_rag_for_current_user(), and a failure there ends the command before anything is read or
 * written. Storage failures are logged and returned with a prefix that says what failed.
 * init_rag() instead runs its steps under a lock, and identify_intent() turns failures into a
 * default label.
 */
#include "rag/commands/commands.h"

#include <fmt/format.h>

#include <utility>

#include "backend_auth/db_key.h"
#include "core/async_mutex.h"
#include "core/blocking_pool.h"
#include "core/clock.h"
#include "core/utf8.h"
#include "db/backend/meeting_indexer.h"
#include "db/user_db/encryption.h"
#include "db/user_db/host.h"
#include "logging/logging.h"
#include "rag/classify.h"
#include "rag/commands/frame.h"
#include "rag/context_intent.h"
#include "rag/lifecycle.h"
#include "rag/preview.h"
#include "rag/reembed.h"
#include "rag/repository.h"
#include "rag/seams.h"
#include "rag/search.h"
#include "rag/stats.h"
#include "rag/storage.h"

namespace rag::commands {
namespace {

// Allocated on first use and never deleted, so a coroutine that still waits for it or holds it
// during process exit does not meet a destroyed mutex.
core::async::Mutex& init_lock() {
  static auto* const mutex = new core::async::Mutex();
  return *mutex;
}

// Files the key under the signed-in uid and then sets up RAG for that user. Without a uid the key
// is dropped and no error is raised here; ensure_rag_for_current_user() decides the outcome.
Result<std::string> init_key_and_store(std::string key) {
  const std::shared_ptr<const db::user_db::host::Host> host = db::user_db::host::process_host();
  if (Result<std::string> uid = db::user_db::host::signed_in_uid(*host); uid.has_value()) {
    storage::set_db_key(std::move(*uid), std::move(key));
  }
  BV_TRY(ensure_rag_for_current_user(*host));
  return std::string("RAG system ready for current user");
}

}  // namespace

boost::asio::awaitable<Result<std::string>> init_rag(std::optional<bool> force) {
  // A forced call releases the gate itself, and does so before the wait on the next line.
  if (force.value_or(false)) seams::release_heavy_gate();
  co_await seams::wait_heavy_gate();
  seams::mark_milestone("init_rag_start");
  Result<std::string> result;
  {
    // Held across the key fetch and the whole setup, so overlapping calls run one after the other.
    // Awaiting the lock suspends the coroutine instead of blocking its thread.
    const core::async::Mutex::Guard guard = co_await init_lock().lock();
    const backend_auth::AuthResult<std::string> key = co_await backend_auth::get_db_key();
    if (!key.has_value()) {
      result = error(fmt::format("RAG DB key unavailable: {}", key.error().display()));
    } else {
      auto work = [key = *key]() mutable { return init_key_and_store(std::move(key)); };
      // The setup blocks, so it runs on the blocking pool while this coroutine waits with the lock
      // still held.
      result = co_await core::async::run_blocking(std::move(work));
      // These follow-ups run only after a successful setup and before the lock is released, so the
      // next caller starts after them.
      if (result.has_value()) {
        seams::after_init();
        reembed::start();
      }
    }
  }
  // A missing key or a failed setup also gets here, because both only fill in result. The start
  // milestone therefore has its matching end in those cases too.
  seams::mark_milestone("init_rag_end");
  co_return result;
}

boost::asio::awaitable<Result<std::string>> store_conversation_entry(
    std::string speaker_id, std::string text, bool verified, std::optional<std::string> meeting_id,
    std::optional<std::string> entry_type, std::optional<std::string> source_kind) {
  auto work = [speaker_id = std::move(speaker_id), text = std::move(text), verified,
               meeting_id = std::move(meeting_id), entry_type = std::move(entry_type),
               source_kind = std::move(source_kind)]() -> Result<std::string> {
    BV_TRY(ensure_rag_for_current_user());
    if (core::utf8::is_blank(text)) return error("Cannot store empty conversation");
    // From here on the resolved speaker, verified flag and source kind replace the caller's
    // values, so the queued and the direct path store the same source.
    BV_ASSIGN_OR_RETURN(repository::EffectiveSource source,
                        repository::resolve_source(source_kind, speaker_id, verified));
    if (meeting_id.has_value()) {
      // text and the source fields are copied and not moved, because the direct write below still
      // needs them if the indexer refuses the turn. A missing entry type becomes "chat" here,
      // while the direct path passes the empty optional on.
      rag::indexer::TranscriptTurn turn{.speaker_id = source.speaker_id,
                                        .text = text,
                                        .timestamp = core::clock::system_clock().unix_seconds(),
                                        .verified = source.verified,
                                        .entry_type = entry_type.value_or("chat"),
                                        .source_kind = source.source_kind};
      if (db::backend::meeting_indexer::try_submit(std::move(turn), *meeting_id)) {
        // The turn is only queued, so there is no stored ID to return. This new one is not given
        // to the indexer, and the "queued-" prefix sets it apart from the ID of a stored entry.
        std::string reply = "queued-" + repository::new_id();
        logging::write("[RAG] Conversation queued in indexer for meeting {}: {}", *meeting_id,
                       reply);
        return reply;
      }
      logging::write("[RAG] Indexer unavailable for meeting {}, writing directly", *meeting_id);
    }
    Result<std::string> stored =
        repository::store_conversation({.speaker_id = source.speaker_id,
                                        .text = text,
                                        .verified = source.verified,
                                        .meeting_id = meeting_id,
                                        .entry_type = entry_type,
                                        .source_kind = source.source_kind});
    if (!stored.has_value()) {
      logging::write("[RAG] Failed to store conversation: {}", stored.error());
      return error(fmt::format("Failed to store conversation: {}", stored.error()));
    }
    logging::write("[RAG] Conversation stored with ID: {}", *stored);
    return stored;
  };
  co_return co_await frame::off_main("store_conversation_entry", std::move(work));
}

boost::asio::awaitable<Result<std::vector<std::string>>> bulk_store_conversations(
    BulkStoreRequest request) {
  auto work = [request = std::move(request)]() -> Result<std::vector<std::string>> {
    BV_TRY(ensure_rag_for_current_user());
    // Each entry on its own, in order: the entries stored before a refused one
    // stay stored, and the ones after it are not tried.
    std::vector<std::string> ids;
    for (const BulkStoreEntry& e : request.entries) {
      // Blank entries are skipped and not refused, unlike in store_conversation_entry(), and add
      // no ID. Three entries with a blank second one return two IDs, so positions in the result
      // need not match those in the request.
      if (core::utf8::is_blank(e.text)) continue;
      // Writes directly and never through the indexer, so each returned ID is one the repository
      // gave for a stored entry.
      Result<std::string> stored = repository::store_conversation(
          {e.speaker_id, e.text, e.verified, e.meeting_id, e.entry_type, e.source_kind});
      if (!stored.has_value()) {
        logging::write("[RAG] Failed to bulk store entry: {}", stored.error());
        return error(fmt::format("Failed to store entry: {}", stored.error()));
      }
      ids.push_back(std::move(*stored));
    }
    logging::write("[RAG] Bulk stored {} conversations", ids.size());
    return ids;
  };
  co_return co_await frame::off_main("bulk_store_conversations", std::move(work));
}

boost::asio::awaitable<Result<std::string>> clear_meeting_rag_data(std::string meeting_id) {
  auto work = [meeting_id = std::move(meeting_id)]() -> Result<std::string> {
    BV_TRY(ensure_rag_for_current_user());
    // A failure is returned before the success line is logged, so the confirmation text goes out
    // only when the repository reported the meeting cleared.
    if (Status cleared = repository::clear_meeting_conversations(meeting_id);
        !cleared.has_value()) {
      logging::write("[RAG] Failed to clear meeting data: {}", cleared.error());
      return error(fmt::format("Failed to clear meeting data: {}", cleared.error()));
    }
    logging::write("[RAG] Cleared RAG data for meeting: {}", meeting_id);
    return fmt::format("Cleared RAG data for meeting: {}", meeting_id);
  };
  co_return co_await frame::off_main("clear_meeting_rag_data", std::move(work));
}

boost::asio::awaitable<Result<std::string>> clear_speaker_rag_data(std::string speaker_id) {
  auto work = [speaker_id = std::move(speaker_id)]() -> Result<std::string> {
    BV_TRY(ensure_rag_for_current_user());
    // Follows the same steps as clear_meeting_rag_data(), but selects by speaker, so it is not
    // limited to one meeting.
    if (Status cleared = repository::clear_speaker_conversations(speaker_id);
        !cleared.has_value()) {
      logging::write("[RAG] Failed to clear speaker data: {}", cleared.error());
      return error(fmt::format("Failed to clear speaker data: {}", cleared.error()));
    }
    logging::write("[RAG] Cleared RAG data for speaker: {}", speaker_id);
    return fmt::format("Cleared RAG data for speaker: {}", speaker_id);
  };
  co_return co_await frame::off_main("clear_speaker_rag_data", std::move(work));
}

boost::asio::awaitable<Result<models::RagStatistics>> get_rag_stats() {
  auto work = []() -> Result<models::RagStatistics> {
    BV_TRY(ensure_rag_for_current_user());
    const std::shared_ptr<const db::user_db::host::Host> host = db::user_db::host::process_host();
    // Stays empty when nobody is signed in or no database path can be worked out. Neither counts
    // as a failure: the statistics are still requested, just without a file.
    std::optional<std::filesystem::path> file;
    if (const Result<std::string> uid = db::user_db::host::signed_in_uid(*host); uid.has_value()) {
      if (auto path = db::user_db::encryption::brisvale_db_path_for(*host, *uid)) file = *path;
    }
    Result<models::RagStatistics> stats = stats::get_rag_statistics(file);
    if (!stats.has_value()) {
      logging::write("[RAG] Failed to get statistics: {}", stats.error());
      return error(fmt::format("Failed to get statistics: {}", stats.error()));
    }
    logging::write(
        "[RAG] Statistics: {} speakers, {} meetings, {} decisions, {} action_items, {} total",
        stats->total_speakers, stats->total_meetings, stats->total_decisions,
        stats->total_action_items, stats->total_conversations);
    // A missing vector leg is only logged. The counts are still returned as a success, and the
    // caller can read the flag from them.
    if (!stats->vector_leg_available) {
      logging::write("[RAG] Statistics: vector leg off (no working sentence model)");
    }
    return stats;
  };
  co_return co_await frame::off_main("get_rag_stats", std::move(work));
}

boost::asio::awaitable<Result<std::vector<models::MeetingSearchHit>>> search_meetings_semantic(
    std::string query, std::optional<std::uint64_t> limit) {
  auto work = [query = std::move(query), limit]() -> Result<std::vector<models::MeetingSearchHit>> {
    BV_TRY(ensure_rag_for_current_user());
    // The caller's limit is used if given, with 8 as the fallback.
    Result<std::vector<models::MeetingSearchHit>> hits =
        retrieval::search_meetings(query, frame::limit_or(limit, 8));
    if (hits.has_value()) {
      logging::write("[RAG] search_meetings_semantic returned {} meetings", hits->size());
      return hits;
    }
    // Having nothing to search yet counts as an empty result and not as a failure. The case is
    // recognised by words in the error text, so rewording those messages in the search code would
    // make it a failure here.
    if (hits.error().find("No conversations") != std::string::npos ||
        hits.error().find("not initialized") != std::string::npos) {
      logging::write("[RAG] search_meetings_semantic: no data ({})", hits.error());
      return std::vector<models::MeetingSearchHit>{};
    }
    logging::write("[RAG] search_meetings_semantic failed: {}", hits.error());
    return error(fmt::format("meeting search failed: {}", hits.error()));
  };
  co_return co_await frame::off_main("search_meetings_semantic", std::move(work));
}

boost::asio::awaitable<Result<std::string>> classify_text(std::string text) {
  // Needs only the text, so it skips ensure_rag_for_current_user() and does not depend on the
  // user's stored data.
  auto work = [text = std::move(text)]() -> Result<std::string> {
    return std::string(classify::label_text(classify::classify_utterance(text)));
  };
  co_return co_await frame::off_main("classify_text", std::move(work));
}

boost::asio::awaitable<Result<std::optional<std::string>>> classify_context_intent(
    std::string query) {
  // The result is passed on unchanged: an empty optional is a success without a context intent,
  // which callers must tell apart from an error.
  auto work = [query = std::move(query)]() -> Result<std::optional<std::string>> {
    return context_intent::classify_context_intent(query);
  };
  co_return co_await frame::off_main("classify_context_intent", std::move(work));
}

// Returns a plain string and not a Result, so the caller gets a usable label in every case. A
// failed identification shows up only in the log and as "general_chat".
boost::asio::awaitable<std::string> identify_intent(
    std::string text, std::optional<intent::CustomProviderConfig> custom_provider) {
  Result<intent::UserIntent> found =
      co_await intent::identify_user_intent(std::move(text), std::move(custom_provider));
  if (!found.has_value()) {
    logging::write("[Intent] Failed to identify intent: {}", found.error());
    co_return std::string("general_chat");
  }
  co_return std::string(intent::label(*found));
}

}  // namespace rag::commands
