#include "mcp_server/auth.h"

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/crypto.h"
#include "core/encoding.h"
#include "mcp_server/store/clients.h"

namespace mcp_server::auth {
namespace {

// One active client as the check needs it: the profile and the creation and
// last-use times are not kept.
struct Cached {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
  std::optional<std::int64_t> expires_at;  // none: never expires
};

// The signed-in user's active clients by token hash.
struct Cache {
  std::string user;
  std::unordered_map<std::string, Cached> clients;
};

// The process-wide cache; empty at start.
struct CacheCell {
  std::mutex mutex;
  std::optional<Cache> cache;  // guarded by mutex
};

CacheCell& cache_cell() {
  static CacheCell cell;
  return cell;
}

Cache cache_of(std::string user, std::vector<store::ClientRow> rows) {
  Cache cache{.user = std::move(user), .clients = {}};
  // Oldest first: a later row with the same hash replaces an earlier one (the
  // unique hash column keeps that from happening).
  for (store::ClientRow& row : rows) {
    cache.clients.insert_or_assign(std::move(row.token_hash),
                                   Cached{.id = std::move(row.id),
                                          .name = std::move(row.name),
                                          .scopes = std::move(row.scopes),
                                          .expires_at = row.expires_at});
  }
  return cache;
}

AuthError refusal(AuthError::Kind kind, std::string cause = {}) {
  return AuthError{.kind = kind, .cause = std::move(cause)};
}

}  // namespace

Result<std::string> new_token() {
  BV_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> bytes,
                      core::crypto::random_bytes(token_random_bytes));
  return std::string(token_prefix) + core::encoding::base64url_encode(bytes);
}

std::string token_hash(std::string_view token) { return core::crypto::sha256_hex(token); }

std::int64_t now_ms(const core::clock::Clock& clock) {
  const std::int64_t ms = clock.unix_millis();
  return ms < 0 ? 0 : ms;
}

AuthOutcome authenticate_blocking(const db::user_db::host::Host& host, std::string_view token) {
  if (!token.starts_with(token_prefix)) return std::unexpected(refusal(AuthError::Kind::invalid));
  const Result<std::string> user = db::user_db::host::signed_in_uid(host);
  if (!user.has_value()) return std::unexpected(refusal(AuthError::Kind::signed_out));
  const std::string hash = token_hash(token);

  CacheCell& cell = cache_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.cache || cell.cache->user != *user) {
    Result<std::vector<store::ClientRow>> rows = store::load_active_clients(host);
    if (!rows.has_value()) {
      return std::unexpected(refusal(AuthError::Kind::unavailable, std::move(rows).error()));
    }
    cell.cache = cache_of(*user, std::move(*rows));
  }
  const auto found = cell.cache->clients.find(hash);
  if (found == cell.cache->clients.end()) {
    return std::unexpected(refusal(AuthError::Kind::invalid));
  }
  const Cached& client = found->second;
  // Valid strictly before the expiry instant, as the store's active test says.
  if (client.expires_at && *client.expires_at <= now_ms(*host.clock)) {
    return std::unexpected(refusal(AuthError::Kind::invalid));
  }
  return AuthedClient{
      .id = client.id, .name = client.name, .scopes = client.scopes, .user = cell.cache->user};
}

void invalidate() {
  CacheCell& cell = cache_cell();
  std::lock_guard lock(cell.mutex);
  cell.cache.reset();
}

}  // namespace mcp_server::auth
