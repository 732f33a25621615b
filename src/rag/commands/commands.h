// The retrieval index commands of the interface: init_rag (once the start-up
// gate lets heavy work through: the key handed over, the store opened, the
// mode-file upkeep and the re-embedding of entries outside the sentence
// model's space started), storing one turn (to the live
// ingest worker of its meeting when one runs, else directly), storing many,
// clearing a meeting or a speaker, the statistics, meeting search and the two
// classifiers. Every body but init_rag's and the classifiers' first makes the
// store usable for the signed-in user and answers that step's error unchanged.
// identify_intent asks the user's provider or the back end (intent.h).
//
// Each body is asynchronous; its store and model work runs on the blocking pool
// under the command's name (slow calls of 100 ms or more are recorded). Log tag
// "[RAG]".
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "rag/commands/intent.h"
#include "rag/models.h"

namespace rag::commands {

struct BulkStoreEntry {
  std::string speaker_id;
  std::string text;
  bool verified = false;
  std::optional<std::string> meeting_id;
  std::optional<std::string> entry_type;
  std::optional<std::string> source_kind;
};
constexpr auto json_record(core::json::Tag<BulkStoreEntry>) {
  using core::json::field;
  return core::json::record<BulkStoreEntry>(
      "BulkStoreEntry", {.accept_array = true}, field<&BulkStoreEntry::speaker_id>("speaker_id"),
      field<&BulkStoreEntry::text>("text"), field<&BulkStoreEntry::verified>("verified"),
      field<&BulkStoreEntry::meeting_id>("meeting_id"),
      field<&BulkStoreEntry::entry_type>("entry_type"),
      field<&BulkStoreEntry::source_kind>("source_kind"));
}

struct BulkStoreRequest {
  std::vector<BulkStoreEntry> entries;
};
constexpr auto json_record(core::json::Tag<BulkStoreRequest>) {
  using core::json::field;
  return core::json::record<BulkStoreRequest>("BulkStoreRequest", {.accept_array = true},
                                              field<&BulkStoreRequest::entries>("entries"));
}

// "RAG system ready for current user", or "RAG DB key unavailable: {}" and the
// store check's texts.
boost::asio::awaitable<Result<std::string>> init_rag(std::optional<bool> force);

// The new entry's id, or "queued-" and a fresh id when the meeting's worker took
// the turn. Errors: "Cannot store empty conversation", "Unsupported
// authoritative source kind: {}", "Failed to store conversation: {}".
boost::asio::awaitable<Result<std::string>> store_conversation_entry(
    std::string speaker_id, std::string text, bool verified, std::optional<std::string> meeting_id,
    std::optional<std::string> entry_type, std::optional<std::string> source_kind);

// The new ids in input order (blank texts skipped), each entry stored on its
// own. Errors: "Failed to store entry: {}" for the first entry the store
// refuses; the entries before it stay stored and the later ones are not tried.
boost::asio::awaitable<Result<std::vector<std::string>>> bulk_store_conversations(
    BulkStoreRequest request);

boost::asio::awaitable<Result<std::string>> clear_meeting_rag_data(std::string meeting_id);
boost::asio::awaitable<Result<std::string>> clear_speaker_rag_data(std::string speaker_id);
boost::asio::awaitable<Result<models::RagStatistics>> get_rag_stats();

boost::asio::awaitable<Result<std::vector<models::MeetingSearchHit>>> search_meetings_semantic(
    std::string query, std::optional<std::uint64_t> limit);

// "chat", "decision" or "action_item".
boost::asio::awaitable<Result<std::string>> classify_text(std::string text);
// A context-intent label, or null.
boost::asio::awaitable<Result<std::optional<std::string>>> classify_context_intent(
    std::string query);

// One of "decision", "decision_query", "action_request", "general_chat"; never
// fails once its arguments are read.
boost::asio::awaitable<std::string> identify_intent(
    std::string text, std::optional<intent::CustomProviderConfig> custom_provider);

}  // namespace rag::commands
