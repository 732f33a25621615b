// The meeting chat's retrieval commands: context for a question (by speaker,
// meeting or everything), the two lanes of a live meeting, meeting summaries,
// similar and earlier decisions, a speaker's history and preamble, a meeting's
// entries, and the summary replace. Each makes the store usable first; the
// reads answer empty results for an empty or closed store where their rules
// say so. Limits above 200 count as 200 (the lane limits as 20).
//
// Asynchronous bodies; the work runs on the blocking pool. Log tag "[RAG]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "rag/models.h"

namespace rag::commands::meeting_ai_chat {

boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> retrieve_relevant_context(
    std::optional<std::string> speaker_id, std::optional<std::string> meeting_id, std::string query,
    std::optional<std::uint64_t> limit, std::optional<float> min_similarity,
    std::optional<std::vector<std::string>> extra_terms);

boost::asio::awaitable<Result<models::MeetingContextLanes>> retrieve_meeting_context_lanes(
    std::string meeting_id, std::optional<std::string> verified_speaker_id, std::string query,
    std::optional<std::uint64_t> current_limit, std::optional<std::uint64_t> memory_limit,
    std::optional<float> min_similarity, std::optional<std::vector<std::string>> extra_terms);

boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> retrieve_summary_context(
    std::string query, std::optional<std::uint64_t> limit);

boost::asio::awaitable<Result<std::vector<models::DecisionMatch>>> check_similar_decisions(
    std::string meeting_id, std::string query, std::optional<float> similarity_threshold,
    std::optional<std::uint64_t> limit);

boost::asio::awaitable<Result<std::vector<models::DecisionMatch>>> search_decisions(
    std::string query, std::optional<std::string> speaker_id,
    std::optional<float> similarity_threshold, std::optional<std::uint64_t> limit);

boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> get_speaker_history(
    std::string speaker_id, std::optional<std::uint64_t> limit);

boost::asio::awaitable<Result<models::SpeakerPreamble>> retrieve_speaker_history_preamble(
    std::string speaker_id, std::optional<std::string> current_meeting_id,
    std::optional<std::uint64_t> limit);

boost::asio::awaitable<Result<std::string>> store_meeting_summary(std::string conversation_id,
                                                                  std::string summary);

boost::asio::awaitable<Result<std::vector<models::ConversationEntry>>> get_meeting_conversations(
    std::string meeting_id, std::optional<std::uint64_t> limit,
    std::optional<std::vector<std::string>> entry_types);

}  // namespace rag::commands::meeting_ai_chat
