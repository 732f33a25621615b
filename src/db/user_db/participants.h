// Display labels for the people of one meeting: a main participant's name and a
// list of others, as the user types them after the meeting. One row per card in
// `meeting_participant_metadata` (removed with the card); never used for voice
// enrolment or verification.
//
// Threads and blocking: normalize_* are pure; save and load run SQL on the
// caller's connection (a blocking-pool worker); the Host-taking functions open
// the database; the IPC bodies move the work to the pool themselves.
//
// Failure: "Conversation ID is required", "Participant names must be 100
// characters or fewer", "A meeting can have at most 50 other participants",
// "Conversation not found", or a step's text followed by the database's.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::participants {

inline constexpr std::size_t max_name_chars = 100;
inline constexpr std::size_t max_other_participants = 50;

struct MeetingParticipantMetadata {
  std::string conversation_id;
  std::optional<std::string> main_participant_name;  // left out of JSON when none
  std::vector<std::string> other_participants;
};
constexpr auto json_record(core::json::Tag<MeetingParticipantMetadata>) {
  using core::json::field;
  return core::json::record<MeetingParticipantMetadata>(
      "MeetingParticipantMetadata",
      field<&MeetingParticipantMetadata::conversation_id>("conversationId"),
      field<&MeetingParticipantMetadata::main_participant_name>(
          "mainParticipantName", {.default_if_missing = true, .skip_if_none = true}),
      field<&MeetingParticipantMetadata::other_participants>("otherParticipants"));
}

// The trimmed name, nothing when blank, or the length error.
Result<std::optional<std::string>> normalize_name(std::string_view name);

// Checks and cleans the command's arguments (blank others dropped, duplicates by
// lower case dropped keeping the first spelling).
Result<MeetingParticipantMetadata> normalize_metadata(
    std::string_view conversation_id, const std::optional<std::string>& main_participant_name,
    const std::vector<std::string>& other_participants);

Result<MeetingParticipantMetadata> save_participant_metadata(
    platform::sqlite::Connection& connection, const MeetingParticipantMetadata& metadata);
Result<MeetingParticipantMetadata> load_participant_metadata(
    platform::sqlite::Connection& connection, std::string_view conversation_id);

Result<MeetingParticipantMetadata> update(const host::Host& host, std::string_view conversation_id,
                                          const std::optional<std::string>& main_participant_name,
                                          const std::vector<std::string>& other_participants);
Result<MeetingParticipantMetadata> get(const host::Host& host, std::string_view conversation_id);

// IPC commands. A worker that does not finish answers "<command> join error: {}".
boost::asio::awaitable<Result<MeetingParticipantMetadata>> db_update_meeting_participants(
    std::string conversation_id, std::optional<std::string> main_participant_name,
    std::vector<std::string> other_participants);
boost::asio::awaitable<Result<MeetingParticipantMetadata>> db_get_meeting_participants(
    std::string conversation_id);

}  // namespace db::user_db::participants
