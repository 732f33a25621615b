// The texts the stdio bridge writes to its client: the JSON-RPC messages of one
// answer of the application (split out of a JSON or an event-stream body), the
// error reply it makes itself, and the reply line every message becomes. Pure
// functions: any thread, no blocking.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mcp_server::stdio {

// The code of every error reply of the bridge.
inline constexpr int error_code = -32001;

// The replies to a request whose post failed, by the failure's kind.
inline constexpr std::string_view not_open_text =
    "Brisvale did not open the AI connection. Check that Brisvale is open, you are signed in, "
    "and AI assistants (MCP) is on in Settings.";
inline constexpr std::string_view not_brisvale_text =
    "Refused: the program answering is not Brisvale.";
inline constexpr std::string_view unreachable_text = "Brisvale could not be reached. Try again.";

// One error reply, compact, members in the order error, id, jsonrpc; `id_json`
// is the request's id as JSON text (a number, a string or null), copied as is.
std::string error_reply(std::string_view id_json, std::string_view message);

// "Brisvale refused (<status>): <body>", the reply text of an answer whose status
// is not a success.
std::string refused_text(unsigned status, std::string_view body);

// The JSON-RPC messages of an answer body, in order. A JSON body is one message
// (trimmed; none when blank). An event stream gives each event's data (its
// "data:" lines joined with line feeds) that starts with "{" or "[" after white
// space; other events (keep-alives, comments) give nothing.
std::vector<std::string> messages_in(std::string_view body, bool event_stream);

// `message` as the text of one line of output: every line feed replaced by a
// space (the caller writes the line's own line feed).
std::string one_line(std::string_view message);

}  // namespace mcp_server::stdio
