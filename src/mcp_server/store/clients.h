// The outside AI clients' rows in the signed-in user's database (table
// mcp_clients): reading the active ones, adding one under a limit, changing a
// client's scopes and revoking clients. Rows are never deleted: a revoked or
// expired row stays and is simply no longer active. A client is active at time t
// (milliseconds since the epoch) when it is not revoked and has no expiry or one
// after t; only active clients are listed, counted against the limit, updated or
// accepted by the token check (mcp_server/auth.h).
//
// Threads and blocking: every call blocks on the database; run them on a
// blocking-pool worker. load_active_clients reads through the user database's
// cached read connection (taking its lock); the writes open a fresh keyed
// connection each and close it when they end.
//
// Failure: the sign-in and open texts of the user database core pass through
// unchanged ("Unauthorized" when nobody is signed in), as do the database
// library's own messages; a failed write changes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::store {

// One client as stored. The token hash never leaves the back end: the JSON form
// toward the interface leaves it out.
struct ClientRow {
  std::string id;              // random version-4 UUID, lower-case hyphenated
  std::string name;            // at most 60 characters
  std::string client_profile;  // "pi", "codex", "other", "claude-code", "claude-desktop"
  std::string token_hash;      // mcp_server::auth::token_hash of the plain token
  std::vector<std::string> scopes;
  std::int64_t created_at = 0;               // milliseconds since the epoch
  std::optional<std::int64_t> expires_at;    // none: never expires
  std::optional<std::int64_t> last_used_at;  // none: never used
};
constexpr auto json_record(core::json::Tag<ClientRow>) {
  using core::json::field;
  return core::json::record<ClientRow>(
      "ClientRow", field<&ClientRow::id>("id"), field<&ClientRow::name>("name"),
      field<&ClientRow::client_profile>("clientProfile"), field<&ClientRow::scopes>("scopes"),
      field<&ClientRow::created_at>("createdAt"), field<&ClientRow::expires_at>("expiresAt"),
      field<&ClientRow::last_used_at>("lastUsedAt"));
}

// The active clients at `now_ms` on `connection`, oldest first. A stored scope
// list that is not a JSON array of strings reads as no scopes (least privilege),
// not as an error. Any failure returns the error and no partial list.
Result<std::vector<ClientRow>> read_clients(platform::sqlite::Connection& connection,
                                            std::int64_t now_ms);

// read_clients at the host clock's now on the cached read connection.
Result<std::vector<ClientRow>> load_active_clients(const db::user_db::host::Host& host);

// "You can connect at most {limit} AI assistants. Revoke one first."
std::string limit_message(std::size_t limit);

// Counts the active clients and adds `row` in one transaction on a fresh
// connection: limit_message when `limit` or more are active. The row's scopes are
// written as a compact JSON array; its last-use time is not written.
Status insert_client(const db::user_db::host::Host& host, const ClientRow& row, std::size_t limit);

// Replaces the scopes of the client `id` when it is active now, in one statement.
// Answers the rows changed: 0 for an unknown, revoked or expired id, else 1.
Result<std::uint64_t> update_scopes(const db::user_db::host::Host& host, std::string_view id,
                                    std::span<const std::string> scopes);

// Sets the revocation time to now on the client `id`, or, without an id, on every
// client (expired ones included), when not yet revoked: a row keeps its first
// revocation time. Answers the rows changed.
Result<std::uint64_t> revoke(const db::user_db::host::Host& host,
                             std::optional<std::string_view> id);

}  // namespace mcp_server::store
