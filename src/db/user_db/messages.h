// The in-meeting chat of a meeting card: the user's questions to the AI during a
// live meeting and its answers, kept in `messages` with source "meeting_assist"
// apart from the card chat of the meeting summary. A save creates the card row
// first when it does not exist yet ("Live Meeting" unless a title is given).
//
// A saved message whose id is already stored for the same card replaces that
// row; an id stored for another card is left alone (skipped), so a colliding id
// can never move or overwrite another meeting's message.
//
// Threads and blocking: the Host-taking functions block (the read on the shared
// read connection, the save on a fresh connection) and run on a blocking-pool
// worker; the IPC bodies move the work there themselves.
//
// Failure: the open's text unchanged, "ensure conversation row failed: {}",
// "insert message failed: {}" (the batch rolled back, the card row kept), or the
// database's text for begin and commit.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"
#include "db/user_db/records.h"

namespace db::user_db::messages {

inline constexpr std::string_view meeting_chat_source = "meeting_assist";
inline constexpr std::string_view default_card_title = "Live Meeting";

// The card's in-meeting messages, oldest first; empty for a blank id without
// asking who is signed in.
Result<std::vector<records::ChatMessageIO>> get_meeting_chat(const host::Host& host,
                                                             std::string_view conversation_id);

// Upserts `messages` of the card in one transaction. Nothing happens for a blank
// card id or an empty batch. A message whose id is in `had_screenshot_ids`
// (exact comparison) is stored with had_screenshot set.
Status save_meeting_chat(const host::Host& host, std::string_view conversation_id,
                         const std::vector<records::ChatMessageIO>& messages,
                         const std::optional<std::string>& title,
                         const std::optional<std::vector<std::string>>& had_screenshot_ids);

// IPC commands. A worker that does not finish answers "<command> join error: {}".
boost::asio::awaitable<Result<std::vector<records::ChatMessageIO>>> db_get_meeting_chat_messages(
    std::string conversation_id);
boost::asio::awaitable<Status> db_save_meeting_chat_messages(
    std::string conversation_id, std::vector<records::ChatMessageIO> messages,
    std::optional<std::string> title, std::optional<std::vector<std::string>> had_screenshot_ids);

}  // namespace db::user_db::messages
