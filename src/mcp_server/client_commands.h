// The MCP settings screen's commands for outside AI clients: list the connected
// clients, add one (which makes its token), change a client's scopes, revoke one
// client or all. They are the only ways clients are created, changed or revoked,
// and each successful change empties the token cache (mcp_server/auth.h), so the
// next MCP request of any client sees it at once. No event or notice is sent.
//
// The plain token of a new client leaves the back end only in
// mcp_create_client's reply.
//
// Threads: asynchronous command bodies for the runtime; each checks its arguments
// first, in the order given below, then waits for one job on the blocking pool
// (never blocking a runtime thread). Errors: the texts below, then the store's
// (mcp_server/store/clients.h) and the user database's ("Unauthorized" when nobody
// is signed in) unchanged; a job that did not finish answers the pool's own text
// ("task was cancelled", "task failed: ...") with no command name in front.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "mcp_server/store/clients.h"

namespace mcp_server::client_commands {

// Active clients a user may have.
inline constexpr std::size_t max_clients = 5;
// A client name is cut to this many characters (code points), not refused.
inline constexpr std::size_t name_max_chars = 60;
inline constexpr std::int64_t day_ms = 86'400'000;
// The kinds of outside client, compared exactly.
inline constexpr std::string_view client_profiles[] = {"pi", "codex", "other", "claude-code",
                                                       "claude-desktop"};

inline constexpr std::string_view no_name_text = "Give the connection a name.";
inline constexpr std::string_view unknown_profile_text = "Unknown client type.";
inline constexpr std::string_view no_scope_text = "Pick at least one permission.";
inline constexpr std::string_view not_connected_text = "That assistant is no longer connected.";

// mcp_create_client's reply: the new client's row and its plain token.
struct CreatedClient {
  store::ClientRow client;
  std::string token;
};
constexpr auto json_record(core::json::Tag<CreatedClient>) {
  using core::json::field;
  return core::json::record<CreatedClient>("CreatedClient", field<&CreatedClient::client>("client"),
                                           field<&CreatedClient::token>("token"));
}

// The active clients, oldest first.
boost::asio::awaitable<Result<std::vector<store::ClientRow>>> mcp_list_clients();

// Checks, before any database work: the name trimmed of Unicode white space and
// cut to 60 characters must not be empty (no_name_text); the profile must be one
// of client_profiles (unknown_profile_text); the scopes reduced to the scope table
// must not be empty (no_scope_text). Then a token, the creation time, a new id and
// the expiry (creation + days x day_ms; none without days) make the row, added
// under max_clients. The reply's row has the cut name, the reduced scopes and no
// last-use time. With 0 days the client is made but never active.
boost::asio::awaitable<Result<CreatedClient>> mcp_create_client(
    std::string name, std::string client_profile, std::vector<std::string> scopes,
    std::optional<std::uint32_t> expires_in_days);

// Replaces an active client's scopes with the reduced list (no_scope_text when it
// is empty, before any database work) and answers it; not_connected_text when no
// active client has the id (the cache is emptied all the same).
boost::asio::awaitable<Result<std::vector<std::string>>> mcp_update_client(
    std::string id, std::vector<std::string> scopes);

// Revokes the client `id`, or every client without one; answers how many rows
// were revoked (0 for an unknown or already revoked id).
boost::asio::awaitable<Result<std::uint64_t>> mcp_revoke_client(std::optional<std::string> id);

// The same against a given host (tests); the bodies above use the process's.
boost::asio::awaitable<Result<std::vector<store::ClientRow>>> mcp_list_clients_with(
    std::shared_ptr<const db::user_db::host::Host> host);
boost::asio::awaitable<Result<CreatedClient>> mcp_create_client_with(
    std::shared_ptr<const db::user_db::host::Host> host, std::string name,
    std::string client_profile, std::vector<std::string> scopes,
    std::optional<std::uint32_t> expires_in_days);
boost::asio::awaitable<Result<std::vector<std::string>>> mcp_update_client_with(
    std::shared_ptr<const db::user_db::host::Host> host, std::string id,
    std::vector<std::string> scopes);
boost::asio::awaitable<Result<std::uint64_t>> mcp_revoke_client_with(
    std::shared_ptr<const db::user_db::host::Host> host, std::optional<std::string> id);

}  // namespace mcp_server::client_commands
