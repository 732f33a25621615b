// Reads of one meeting that several meeting tools share: whether its card
// exists, the names of its diarized voices, and its people as the tools answer
// them (main participant, named voices, other participants, a fixed note).
//
// Threads and blocking: each runs its statements on the caller's connection
// (the read connection, inside meetings::read), so it blocks on the database.
// Failure: the database's text, for the log only.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace mcp_server::meetings {

inline constexpr std::string_view participants_note =
    "Transcript speaker 'user' is the Brisvale user's own microphone.";

// Whether a meeting card has exactly this id.
enum class Existence { missing, exists };
Result<Existence> meeting_exists(platform::sqlite::Connection& connection,
                                 std::string_view meeting_id);

// Voice id ("R2") -> the person's name, for the voices of the meeting whose
// person still exists; ordered by voice id in byte order.
Result<std::map<std::string, std::string>> cluster_names(platform::sqlite::Connection& connection,
                                                         std::string_view meeting_id);

// {"main_participant": name or null, "named_voices": [{"name", "speaker_tag"}...]
// by speaker_tag in byte order, "note", "other_participants": [names...]}.
// Stored other participants that are not a JSON array of strings count as none;
// names are kept as stored, repeats included.
Result<nlohmann::json> participants(platform::sqlite::Connection& connection,
                                    std::string_view meeting_id);

}  // namespace mcp_server::meetings
