// Which known people took part in which meetings, and which diarized voice (R1,
// R2, ...) of a meeting is which person: `meeting_speakers` (one row per person
// and meeting) and `meeting_cluster_speakers` (one row per voice and meeting).
// Also the voice-id-to-name map of a meeting and the first free voice number,
// which diarization reads so a resumed meeting continues the numbering.
//
// Threads and blocking: validate_id is pure; the *_row functions run SQL on the
// caller's connection (a blocking-pool worker); the Host-taking functions open
// the database; the IPC bodies move the work to the pool themselves.
//
// Failure: the id checks ("{label} is required|too long|invalid"), exactly
// "Conversation not found" for an unknown card (diarization relies on this
// text), or a step's text followed by the database's.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::speaker_links {

inline constexpr std::size_t max_id_chars = 128;
inline constexpr std::string_view speaker_label = "Speaker id";
inline constexpr std::string_view conversation_label = "Conversation id";

// The trimmed value must be non-empty, at most 128 characters and free of C0/C1
// control characters; the value itself travels on unchanged.
Status validate_id(std::string_view value, std::string_view label);

Status record_meeting_speaker_row(platform::sqlite::Connection& connection,
                                  std::string_view conversation_id, std::string_view speaker_id,
                                  std::int64_t now_ms);

// Links voice `cluster_id` of the meeting to the person (re-pointing an earlier
// link of that voice) and remembers it as the person's latest voice there.
Status record_claimed_cluster_speaker(platform::sqlite::Connection& connection,
                                      std::string_view conversation_id, std::string_view speaker_id,
                                      std::string_view cluster_id, std::int64_t now_ms);

// Voice id -> name of the person, for voices whose person still exists.
Result<std::map<std::string, std::string>> meeting_cluster_names_row(
    platform::sqlite::Connection& connection, std::string_view conversation_id);

// One more than the highest voice number used anywhere in the meeting (1 when
// none).
Result<std::uint32_t> next_cluster_index_row(platform::sqlite::Connection& connection,
                                             std::string_view conversation_id);

Status record_meeting_speaker(const host::Host& host, std::string_view conversation_id,
                              std::string_view speaker_id);
Result<std::map<std::string, std::string>> meeting_cluster_names(const host::Host& host,
                                                                 std::string_view conversation_id);

// IPC commands. A worker that does not finish answers "<command> join error: {}".
boost::asio::awaitable<Status> db_record_meeting_speaker(std::string conversation_id,
                                                         std::string speaker_id);
boost::asio::awaitable<Result<std::map<std::string, std::string>>> db_get_meeting_cluster_names(
    std::string conversation_id);

}  // namespace db::user_db::speaker_links
