// Meeting retrieval commands: one row per command (see ipc/command.h for the row vocabulary).
// Compiled in its own file, command_groups/retrieval.cpp; runtime/command_table
// routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "rag/commands/commands.h"
#include "rag/commands/meeting_ai_chat.h"

namespace runtime::command_groups {
namespace rag_chat = rag::commands::meeting_ai_chat;

struct RetrievalCommands {
  static constexpr auto rows = std::tuple{
      // Meeting retrieval.
      ipc::async<"init_rag", &rag::commands::init_rag>(ipc::key("force")),
      ipc::async<"store_conversation_entry", &rag::commands::store_conversation_entry>(
          ipc::key("speakerId"), ipc::key("text"), ipc::key("verified"), ipc::key("meetingId"),
          ipc::key("entryType"), ipc::key("sourceKind")),
      ipc::async<"bulk_store_conversations", &rag::commands::bulk_store_conversations>(
          ipc::key("request")),
      ipc::async<"clear_meeting_rag_data", &rag::commands::clear_meeting_rag_data>(
          ipc::key("meetingId")),
      ipc::async<"clear_speaker_rag_data", &rag::commands::clear_speaker_rag_data>(
          ipc::key("speakerId")),
      ipc::async<"get_rag_stats", &rag::commands::get_rag_stats>(),
      ipc::async<"search_meetings_semantic", &rag::commands::search_meetings_semantic>(
          ipc::key("query"), ipc::key("limit")),
      ipc::async<"classify_text", &rag::commands::classify_text>(ipc::key("text")),
      ipc::async<"classify_context_intent", &rag::commands::classify_context_intent>(
          ipc::key("query")),
      ipc::async<"identify_intent", &rag::commands::identify_intent>(ipc::key("text"),
                                                                     ipc::key("customProvider")),
      ipc::async<"retrieve_relevant_context", &rag_chat::retrieve_relevant_context>(
          ipc::key("speakerId"), ipc::key("meetingId"), ipc::key("query"), ipc::key("limit"),
          ipc::key("minSimilarity"), ipc::key("extraTerms")),
      ipc::async<"retrieve_meeting_context_lanes", &rag_chat::retrieve_meeting_context_lanes>(
          ipc::key("meetingId"), ipc::key("verifiedSpeakerId"), ipc::key("query"),
          ipc::key("currentLimit"), ipc::key("memoryLimit"), ipc::key("minSimilarity"),
          ipc::key("extraTerms")),
      ipc::async<"retrieve_summary_context", &rag_chat::retrieve_summary_context>(
          ipc::key("query"), ipc::key("limit")),
      ipc::async<"check_similar_decisions", &rag_chat::check_similar_decisions>(
          ipc::key("meetingId"), ipc::key("query"), ipc::key("similarityThreshold"),
          ipc::key("limit")),
      ipc::async<"search_decisions", &rag_chat::search_decisions>(
          ipc::key("query"), ipc::key("speakerId"), ipc::key("similarityThreshold"),
          ipc::key("limit")),
      ipc::async<"get_speaker_history", &rag_chat::get_speaker_history>(ipc::key("speakerId"),
                                                                        ipc::key("limit")),
      ipc::async<"retrieve_speaker_history_preamble", &rag_chat::retrieve_speaker_history_preamble>(
          ipc::key("speakerId"), ipc::key("currentMeetingId"), ipc::key("limit")),
      ipc::async<"store_meeting_summary", &rag_chat::store_meeting_summary>(
          ipc::key("conversationId"), ipc::key("summary")),
      ipc::async<"get_meeting_conversations", &rag_chat::get_meeting_conversations>(
          ipc::key("meetingId"), ipc::key("limit"), ipc::key("entryTypes")),
  };
};

}  // namespace runtime::command_groups
