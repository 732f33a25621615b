// Outside AI clients' access tokens and the token check of every MCP request.
//
// A token is "bmcp_" followed by the unpadded base64url form of 32 random bytes:
// 48 characters. Only its hash (token_hash: lower-case hex SHA-256 of the whole
// token) is kept, in the client's row of the user database; the plain token
// exists only in mcp_create_client's reply, in the outside client's own
// configuration and in its requests' Authorization header. Nothing here logs,
// stores or shows it.
//
// authenticate_blocking() answers from a process-wide cache of the signed-in
// user's active clients (token hash -> id, name, scopes, expiry), filled from the
// database when it is empty or holds another user's clients. invalidate() empties
// it: the client commands call it after each change (mcp_server/client_commands.h)
// and the account teardown at every sign-out. Nothing refreshes the cache by time;
// expiry is checked on every call.
//
// Threads and blocking: authenticate_blocking() may open and read the user
// database, so it runs on a blocking-pool worker; any number may run at once. The
// cache's mutex is held for a whole check, reload included, so checks that arrive
// during a reload wait and then use its result; it is always taken before the lock
// of the user database's cached read connection. invalidate() takes only the
// cache's mutex (it may wait for a reload in progress) and cannot fail.
//
//   auto admitted = mcp_server::auth::authenticate_blocking(*host, bearer);
//   if (!admitted) { switch (admitted.error().kind) { ... } }
//   use(admitted->id, admitted->scopes);
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "db/user_db/host.h"

namespace mcp_server::auth {

inline constexpr std::string_view token_prefix = "bmcp_";
// Random bytes behind a token; their base64url form is 43 characters.
inline constexpr std::size_t token_random_bytes = 32;

// A new plain token from the operating system's secure random source. Fails only
// when that source cannot be read.
Result<std::string> new_token();

// Lower-case hex SHA-256 of the token's bytes, prefix included: the stored form.
std::string token_hash(std::string_view token);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch. The clock of
// every MCP time: creation, expiry, revocation, audit.
std::int64_t now_ms(const core::clock::Clock& clock);

// An admitted request's client.
struct AuthedClient {
  std::string id;                   // the row id in mcp_clients
  std::string name;                 // the name the user gave, for notices
  std::vector<std::string> scopes;  // as stored (mcp_server/scopes.h)
  // The signed-in user it was admitted for. Audit entries carry it, so that a
  // flush after a user switch never writes them into another user's database.
  std::string user;
};

// Why a token was refused.
struct AuthError {
  enum class Kind {
    signed_out,   // nobody is signed in to the application
    invalid,      // malformed, unknown, revoked or expired
    unavailable,  // the active clients could not be read from the user database
  };
  Kind kind = Kind::invalid;
  // unavailable: the store's error text, for the log only (never sent to the client).
  std::string cause;
};

using AuthOutcome = std::expected<AuthedClient, AuthError>;

// The token check, in order: a token that does not start with "bmcp_" is invalid
// before anything else is asked; nobody signed in is signed_out; then, under the
// cache's mutex, a reload when the cache is empty or another user's (a failed
// reload is unavailable and leaves the cache as it was); an unknown hash, or an
// expiry at or before now, is invalid. The token is not kept.
AuthOutcome authenticate_blocking(const db::user_db::host::Host& host, std::string_view token);

// Empties the cache.
void invalidate();

}  // namespace mcp_server::auth
