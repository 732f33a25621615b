/*
 * Runs the chat's retrieval calls as coroutines whose real work is a lambda handed to another
 * thread. A call moves its arguments into the lambda, and the lambda first runs
 * ensure_rag_for_current_user, then queries the retrieval or repository layer, and finally shapes
 * the outcome. Most of them turn an error that frame::is_empty_store recognises into an empty
 * success, and log and prefix other errors; the lanes, summary-context and summary-storing calls
 * have no such branch. They share no mutable state here, so calls may overlap and the order
 * between them does not matter.
 */
#include "rag/commands/meeting_ai_chat.h"

#include <fmt/format.h>

#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "rag/commands/frame.h"
#include "rag/lifecycle.h"
#include "rag/preview.h"
#include "rag/repository.h"
#include "rag/retrieval.h"
#include "rag/search.h"

namespace rag::commands::meeting_ai_chat {

namespace {
// Caps each lane separately, before the limits reach the retrieval layer: a requested 50 becomes
// 20, while 0 stays 0 because only the upper side is bounded.
constexpr std::uint64_t max_lane_limit = 20;
}  // namespace

// Speaker and meeting are both optional and go to the retrieval layer as given, so an absent one
// must stay an empty optional rather than become an empty string. Parameters are taken by value
// because the coroutine can outlive the caller's expression; the lambda then holds its own copies,
// with the query moved instead of copied.
boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> retrieve_relevant_context(
    std::optional<std::string> speaker_id, std::optional<std::string> meeting_id, std::string query,
    std::optional<std::uint64_t> limit, std::optional<float> min_similarity,
    std::optional<std::vector<std::string>> extra_terms) {
  auto work = [=, query = std::move(query)]() -> Result<std::vector<models::ConversationEntry>> {
    // Has to come before the query, since the store must be usable first. A failure leaves the
    // lambda at once, so its error reaches the caller without the "Failed to retrieve context"
    // prefix and without the empty-store check below.
    BV_TRY(ensure_rag_for_current_user());
    logging::write(
        "[RAG] retrieve_relevant_context called (speaker: {}, meeting: {}, query_len: {})",
        debug_optional(speaker_id), debug_optional(meeting_id), query.size());
    Result<std::vector<models::ConversationEntry>> got = retrieval::retrieve_context(
        speaker_id, meeting_id, query, frame::limit_or(limit, 5), min_similarity, extra_terms);
    if (got.has_value()) {
      logging::write("[RAG] Retrieved {} context entries (speaker: {}, meeting: {})", got->size(),
                     debug_optional(speaker_id), debug_optional(meeting_id));
      // The guard spares the loop and its preview strings when logging is off. Entry text is cut
      // by preview_str with a limit of 80, and the query itself is logged above only by its length
      // in bytes.
      if (logging::enabled()) {
        for (std::size_t i = 0; i < got->size(); ++i) {
          const models::ConversationEntry& e = (*got)[i];
          logging::write("[RAG] Context entry {}: id={}, type={}, text='{}', timestamp={}", i + 1,
                         e.id, e.entry_type, preview_str(e.text, 80), e.timestamp);
        }
      }
      return got;
    }
    // Having nothing stored yet is a normal state for a chat, so it becomes a successful empty
    // vector. This test must precede the general failure branch, or a new user would be shown an
    // error.
    if (frame::is_empty_store(got.error())) {
      logging::write("[RAG] No context available: {}", got.error());
      return std::vector<models::ConversationEntry>{};
    }
    logging::write("[RAG] Failed to retrieve context: {}", got.error());
    return error(fmt::format("Failed to retrieve context: {}", got.error()));
  };
  co_return co_await frame::off_main("retrieve_relevant_context", std::move(work));
}

// Fetches both lanes in one retrieval call, each with its own limit. Unlike the other reads with a
// prefixed error, it has no empty-store branch: an error of that kind is returned as a failure
// too, so callers cannot count on an empty result.
boost::asio::awaitable<Result<models::MeetingContextLanes>> retrieve_meeting_context_lanes(
    std::string meeting_id, std::optional<std::string> verified_speaker_id, std::string query,
    std::optional<std::uint64_t> current_limit, std::optional<std::uint64_t> memory_limit,
    std::optional<float> min_similarity, std::optional<std::vector<std::string>> extra_terms) {
  // An absent limit counts as 5 before the cap applies: no value gives 5, 12 stays 12, and 35
  // gives 20. These lanes bypass frame::limit_or, which the other reads use.
  const std::uint64_t current = std::min(current_limit.value_or(5), max_lane_limit);
  const std::uint64_t memory = std::min(memory_limit.value_or(5), max_lane_limit);
  // The default copy capture brings in the already capped limits as well as the optional filters,
  // so the worker never looks back into the coroutine for them.
  auto work = [=, meeting_id = std::move(meeting_id),
               query = std::move(query)]() -> Result<models::MeetingContextLanes> {
    BV_TRY(ensure_rag_for_current_user());
    Result<models::MeetingContextLanes> lanes = retrieval::retrieve_meeting_context_lanes(
        meeting_id, verified_speaker_id, query, current, memory, min_similarity, extra_terms);
    if (!lanes.has_value()) {
      return error(fmt::format("Failed to retrieve meeting context lanes: {}", lanes.error()));
    }
    return lanes;
  };
  // Turns a standard exception thrown by the work into an ordinary error Result, so awaiting code
  // has one failure path. This call goes to run_blocking directly instead of frame::off_main, and
  // passes the same message prefix there, which keeps both sources of failure worded alike.
  auto guarded = [work = std::move(work)]() mutable -> Result<models::MeetingContextLanes> {
    try {
      return work();
    } catch (const std::exception& e) {
      return error(fmt::format("Meeting context retrieval task failed: {}", e.what()));
    }
  };
  co_return co_await core::async::run_blocking(std::move(guarded),
                                               "Meeting context retrieval task failed: ");
}

// Returns the retrieval result untouched: no prefix, no logging here and no conversion of an
// empty-store error. A caller that wants an empty list in that case has to handle the error
// itself. The fallback limit is 6.
boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> retrieve_summary_context(
    std::string query, std::optional<std::uint64_t> limit) {
  auto work = [query = std::move(query),
               limit]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(ensure_rag_for_current_user());
    return retrieval::retrieve_summary_context(query, frame::limit_or(limit, 6));
  };
  co_return co_await frame::off_main("retrieve_summary_context", std::move(work));
}

// Looks for decisions resembling the query, with the meeting id passed along for the retrieval
// layer to apply. Its default threshold of 0.65 is stricter than the 0.5 of search_decisions, and
// its fallback limit of 3 is smaller, so the two calls can answer the same query differently.
boost::asio::awaitable<Result<std::vector<models::DecisionMatch>>> check_similar_decisions(
    std::string meeting_id, std::string query, std::optional<float> similarity_threshold,
    std::optional<std::uint64_t> limit) {
  auto work = [meeting_id = std::move(meeting_id), query = std::move(query), similarity_threshold,
               limit]() -> Result<std::vector<models::DecisionMatch>> {
    BV_TRY(ensure_rag_for_current_user());
    Result<std::vector<models::DecisionMatch>> matches = retrieval::retrieve_similar_decisions(
        meeting_id, query, frame::limit_or(limit, 3), similarity_threshold.value_or(0.65F));
    if (matches.has_value()) {
      // front() on an empty vector is undefined, so the log line is skipped when nothing matched.
      // It reports the first match as the top one, as a percentage: a similarity of 0.8125 is
      // written as 81.25%.
      if (!matches->empty()) {
        logging::write("[RAG] Found {} similar decisions in meeting {} (top similarity: {:.2f}%)",
                       matches->size(), meeting_id, matches->front().similarity * 100.0F);
      }
      return matches;
    }
    if (frame::is_empty_store(matches.error())) return std::vector<models::DecisionMatch>{};
    logging::write("[RAG] Failed to check similar decisions: {}", matches.error());
    return error(fmt::format("Failed to check similar decisions: {}", matches.error()));
  };
  co_return co_await frame::off_main("check_similar_decisions", std::move(work));
}

// The counterpart of check_similar_decisions without a meeting id; the optional speaker is the
// only filter besides threshold and limit. An explicit threshold of 0 is kept, because value_or
// replaces only an absent value.
boost::asio::awaitable<Result<std::vector<models::DecisionMatch>>> search_decisions(
    std::string query, std::optional<std::string> speaker_id,
    std::optional<float> similarity_threshold, std::optional<std::uint64_t> limit) {
  auto work = [query = std::move(query), speaker_id = std::move(speaker_id), similarity_threshold,
               limit]() -> Result<std::vector<models::DecisionMatch>> {
    BV_TRY(ensure_rag_for_current_user());
    Result<std::vector<models::DecisionMatch>> matches = retrieval::retrieve_decisions_global(
        query, speaker_id, frame::limit_or(limit, 5), similarity_threshold.value_or(0.5F));
    if (matches.has_value()) {
      logging::write("[RAG] Found {} decisions globally (speaker: {})", matches->size(),
                     debug_optional(speaker_id));
      return matches;
    }
    // Quietly gives an empty list, without the log line that some sibling calls write for this
    // case.
    if (frame::is_empty_store(matches.error())) return std::vector<models::DecisionMatch>{};
    logging::write("[RAG] Failed to search decisions: {}", matches.error());
    return error(fmt::format("Failed to search decisions: {}", matches.error()));
  };
  co_return co_await frame::off_main("search_decisions", std::move(work));
}

// Reads from the repository rather than the retrieval layer: there is no query and no similarity
// threshold, only a speaker and a limit with 20 as the fallback.
boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> get_speaker_history(
    std::string speaker_id, std::optional<std::uint64_t> limit) {
  auto work = [speaker_id = std::move(speaker_id),
               limit]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(ensure_rag_for_current_user());
    Result<std::vector<models::ConversationEntry>> history =
        repository::get_speaker_history(speaker_id, frame::limit_or(limit, 20));
    if (history.has_value()) {
      logging::write("[RAG] Retrieved {} history entries", history->size());
      return history;
    }
    if (frame::is_empty_store(history.error())) {
      logging::write("[RAG] No history available: {}", history.error());
      return std::vector<models::ConversationEntry>{};
    }
    logging::write("[RAG] Failed to get speaker history: {}", history.error());
    return error(fmt::format("Failed to get speaker history: {}", history.error()));
  };
  co_return co_await frame::off_main("get_speaker_history", std::move(work));
}

// The current meeting id is optional and is passed on as it came, for the repository to interpret.
// The result is a single struct, not a list, so the empty answer is a default-constructed
// SpeakerPreamble, and callers must accept one with nothing filled in.
boost::asio::awaitable<Result<models::SpeakerPreamble>> retrieve_speaker_history_preamble(
    std::string speaker_id, std::optional<std::string> current_meeting_id,
    std::optional<std::uint64_t> limit) {
  auto work = [speaker_id = std::move(speaker_id),
               current_meeting_id = std::move(current_meeting_id),
               limit]() -> Result<models::SpeakerPreamble> {
    BV_TRY(ensure_rag_for_current_user());
    Result<models::SpeakerPreamble> preamble = repository::get_speaker_history_preamble(
        speaker_id, current_meeting_id, frame::limit_or(limit, 8));
    if (preamble.has_value()) return preamble;
    if (frame::is_empty_store(preamble.error())) {
      logging::write("[RAG] No preamble available: {}", preamble.error());
      return models::SpeakerPreamble{};
    }
    logging::write("[RAG] Failed to get speaker preamble: {}", preamble.error());
    return error(fmt::format("Failed to get speaker preamble: {}", preamble.error()));
  };
  co_return co_await frame::off_main("retrieve_speaker_history_preamble", std::move(work));
}

// The one call here that writes. It returns the repository's string or error unchanged, and
// deliberately has no empty-store conversion, since reporting success for a summary that was not
// stored would hide the loss.
boost::asio::awaitable<Result<std::string>> store_meeting_summary(std::string conversation_id,
                                                                  std::string summary) {
  auto work = [conversation_id = std::move(conversation_id),
               summary = std::move(summary)]() -> Result<std::string> {
    BV_TRY(ensure_rag_for_current_user());
    return repository::store_meeting_summary(conversation_id, summary);
  };
  co_return co_await frame::off_main("store_meeting_summary", std::move(work));
}

// An absent entry_types is forwarded as absent, which stays distinct from a present but empty
// list; keep that difference when changing the signature. The fallback limit of 50 is the largest
// among these calls.
boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> get_meeting_conversations(
    std::string meeting_id, std::optional<std::uint64_t> limit,
    std::optional<std::vector<std::string>> entry_types) {
  auto work = [meeting_id = std::move(meeting_id), limit,
               entry_types =
                   std::move(entry_types)]() -> Result<std::vector<models::ConversationEntry>> {
    BV_TRY(ensure_rag_for_current_user());
    Result<std::vector<models::ConversationEntry>> history =
        repository::get_meeting_history(meeting_id, frame::limit_or(limit, 50), entry_types);
    if (history.has_value()) {
      logging::write("[RAG] Retrieved {} meeting entries", history->size());
      return history;
    }
    if (frame::is_empty_store(history.error())) return std::vector<models::ConversationEntry>{};
    logging::write("[RAG] Failed to get meeting history: {}", history.error());
    return error(fmt::format("Failed to get meeting history: {}", history.error()));
  };
  co_return co_await frame::off_main("get_meeting_conversations", std::move(work));
}

}  // namespace rag::commands::meeting_ai_chat
