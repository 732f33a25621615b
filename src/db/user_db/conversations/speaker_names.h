// The verified speaker name of meeting cards: the name a card carries in its
// earliest card-chat system message that begins "[Meeting Meta] Verified speaker
// name: ". Read-only.
//
// Threads and blocking: database I/O on the caller's connection (or the signed-in
// user's cached read connection), on a blocking-pool worker.
//
// Failure: the database's own message; the read connection's texts.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

inline constexpr std::string_view verified_speaker_prefix =
    "[Meeting Meta] Verified speaker name: ";
// Ids after the first 50 of a request are ignored, bounding one call's work.
inline constexpr std::size_t max_speaker_name_ids = 50;

// Card id -> name, for the cards (of the first 50 ids) that have a non-blank name.
Result<std::map<std::string, std::string>> read_speaker_names(
    platform::sqlite::Connection& connection, const std::vector<std::string>& conversation_ids);

// The same on the signed-in user's read connection.
Result<std::map<std::string, std::string>> get_speaker_names(
    const host::Host& host, const std::vector<std::string>& conversation_ids);

}  // namespace db::user_db::conversations
