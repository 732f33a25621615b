// Display titles of saved chats: white space collapsed and long texts cut, and
// the user's text of a chat message, skipping texts the agents insert in angle
// brackets (command and context blocks such as "<command-name>").
//
// Threads: any; pure functions.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace lumivar::sessions {

// Titles longer than this many characters are cut to one less plus "…".
inline constexpr std::size_t title_chars = 90;

// Runs of Unicode white space become one space (none at either end); a text of
// more than title_chars characters keeps its first title_chars - 1, without
// trailing white space, followed by "…".
std::string title(std::string_view text);

// The title of the first usable text of a message's content: a JSON string, or
// the "text" strings of an array's elements in order. A text is usable when,
// trimmed, it is not empty and does not begin with "<".
std::optional<std::string> user_text(core::json::Value content);

// The title of chats whose store records none.
inline constexpr std::string_view untitled_chat = "Untitled chat";

}  // namespace lumivar::sessions
