/*
 * Supplies the signed-in user's database key, from the local copy when one can be read and
 * otherwise from the back end. Both entry points first settle an owner, a user id with its session
 * generation, and pass it to fetch_for. A fetched key is checked against that owner twice, by
 * generation and then by the store as it writes, and is dropped if the session has changed.
 */
#include "backend_auth/db_key.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "backend_auth/detail/store_pool.h"
#include "core/http_request.h"

namespace backend_auth {
namespace {

namespace http = core::http_client;
namespace session = auth::token::refresh::session;

constexpr std::chrono::seconds key_timeout{30};

// What a fetch is bound to; its two values later form the SessionStamp for the store write.
struct Owner {
  std::string user_id;
  std::uint64_t generation = 0;
};

// The signed-in user the key is for, with the generation read before the record.
boost::asio::awaitable<AuthResult<Owner>> signed_in_owner() {
  // Read after the record, the number could pair the old user with a new session, and the
  // comparison in fetch_for would then pass.
  const std::uint64_t generation = session::session_generation();
  auto read = [] { return auth::token::storage::load(); };
  Result<auth::token::Tokens> tokens = co_await detail::run_store_call(std::move(read));
  if (!tokens.has_value() || !tokens->user_id.has_value()) {
    co_return std::unexpected(AuthError::not_logged_in());
  }
  co_return Owner{std::move(*tokens->user_id), generation};
}

boost::asio::awaitable<AuthResult<std::string>> fetch_for(Owner owner) {
  // May itself run a refresh with its own longer limit; key_timeout covers the key request alone.
  AuthResult<std::string> token = co_await get_valid_access_token();
  if (!token.has_value()) co_return std::unexpected(std::move(token).error());
  Result<std::string> base = auth::token::backend_link::environment().base_url();
  if (!base.has_value()) co_return std::unexpected(AuthError::storage(std::move(base).error()));
  Result<std::shared_ptr<http::Client>> client = http::shared_client();
  if (!client.has_value()) co_return std::unexpected(AuthError::network(std::move(client).error()));

  http::Request request{.method = "GET",
                        .url = *base + "/api/auth/db-key",
                        .headers = {{"Authorization", "Bearer " + *token}},
                        .timeout = key_timeout};
  const std::string url = request.url;
  http::Outcome<http::Reply> reply = co_await http::exchange(**client, std::move(request));
  if (!reply.has_value()) co_return std::unexpected(AuthError::network(reply.error().describe()));
  // The status decides before the body could.
  if (!http::is_success(reply->status)) {
    co_return std::unexpected(
        AuthError::network("GET /api/auth/db-key -> HTTP " + http::status_text(reply->status)));
  }
  if (reply->body_error.has_value()) {
    co_return std::unexpected(AuthError::network(reply->body_error->describe()));
  }
  Result<DbKeyResponse> answer = core::json::read_text<DbKeyResponse>(reply->body);
  if (!answer.has_value()) {
    co_return std::unexpected(
        AuthError::network(http::decode_error(url, std::move(answer).error()).describe()));
  }
  // Rejected before the store write, so an empty key cannot become the copy that get_db_key
  // returns on later calls.
  if (answer->dek.empty())
    co_return std::unexpected(AuthError::storage("backend returned empty DEK"));
  // The key belongs to whoever the bearer token was for: after a sign-out or a
  // sign-in that may no longer be the owner read above.
  if (session::session_generation() != owner.generation) {
    co_return std::unexpected(AuthError::network("session changed during database key fetch"));
  }
  // Under the store's lock, only while the owner's record is stored in the same
  // session: after a sign-out no key item comes back.
  const auth::token::storage::SessionStamp stamp{owner.generation, owner.user_id};
  // Captures its own copy of the key, because the answer's is moved out to the caller at the end.
  auto store = [stamp, dek = answer->dek] {
    return auth::token::storage::save_db_key_for(stamp, dek);
  };
  Status saved = co_await detail::run_store_call(std::move(store));
  if (!saved.has_value() && saved.error() == auth::token::storage::session_changed_text) {
    co_return std::unexpected(AuthError::network("session changed during database key fetch"));
  }
  // Only a changed session withholds the key. Any other store error costs just the copy, and the
  // caller can still open the database with the key in hand.
  if (!saved.has_value()) {
    std::fprintf(stderr, "[backend_auth] get_db_key: failed to cache DEK (non-fatal): %s\n",
                 saved.error().c_str());
  }
  co_return std::move(answer->dek);
}

}  // namespace

boost::asio::awaitable<AuthResult<std::string>> get_db_key() {
  AuthResult<Owner> owner = co_await signed_in_owner();
  if (!owner.has_value()) co_return std::unexpected(std::move(owner).error());
  auto read = [user_id = owner->user_id] { return auth::token::storage::load_db_key(user_id); };
  // A read that failed to run counts as no copy.
  Result<std::optional<std::string>> copy = co_await detail::run_store_call(std::move(read));
  // Two layers: the Result tells whether the read worked, the optional inside whether it found a
  // copy for this user. If either is empty, the key is fetched.
  if (copy.has_value() && copy->has_value()) co_return std::move(**copy);
  co_return co_await fetch_for(std::move(*owner));
}

// Differs from get_db_key only in not looking at the copy, so a stored key that failed to open the
// database is not simply handed back.
boost::asio::awaitable<AuthResult<std::string>> fetch_db_key() {
  AuthResult<Owner> owner = co_await signed_in_owner();
  if (!owner.has_value()) co_return std::unexpected(std::move(owner).error());
  co_return co_await fetch_for(std::move(*owner));
}

}  // namespace backend_auth
