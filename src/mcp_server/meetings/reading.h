// What the meeting tools share: the module's error result (`fail`), shortening
// a text for display (`clip`), running a reader of one meeting on the user's
// read connection (`read`) and turning its outcome into the audit entry and
// the tool's answer (`finish`).
//
// A reader's outcome is a Result<std::optional<json>>: the answer object, none
// for "no such meeting", or an error text. Error texts go to the log only
// ("[MCP] <tool> read failed: <first 120 characters>"); the client sees the
// fixed "unavailable" answer.
//
// Threads: read() blocks on the database and runs on the calling tool thread
// (tools are blocking bodies; see tools/frame.h); it takes the read
// connection's lock, so readers run one after another. The rest is pure apart
// from the audit queue and the log.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"
#include "mcp_server/auth.h"
#include "mcp_server/tools/frame.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace mcp_server::meetings {

inline constexpr std::string_view not_found_message = "No meeting with that id.";
inline constexpr std::string_view read_failed_message = "Brisvale could not read that meeting.";

// The error result {"error": code, "message": message}.
tools::ToolResult fail(std::string_view code, std::string_view message);

// `text` when it has at most `max_chars` characters, else its first
// `max_chars` characters followed by "…".
std::string clip(std::string_view text, std::size_t max_chars);

// The answer object, none when the meeting does not exist, or an error text.
using ReaderOutcome = Result<std::optional<nlohmann::json>>;
using Reader = std::function<ReaderOutcome(platform::sqlite::Connection& connection)>;

// Runs `reader` on the signed-in user's cached read connection. The cache's
// failure (nobody signed in, the file cannot be opened) and a reader that
// throws become error texts.
ReaderOutcome read(const db::user_db::host::Host& host, const Reader& reader);

// Audits the outcome for `tool` ("ok", "not_found" or "error") and answers it:
// the object as a structured result, "not_found" or "unavailable".
tools::ToolResult finish(const auth::AuthedClient& client, std::string_view tool,
                         std::chrono::steady_clock::time_point start, ReaderOutcome outcome);

}  // namespace mcp_server::meetings
