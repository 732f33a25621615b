/*
 * Wires the token code, the back-end client and the secret store to a local devserver for the life
 * of one object. The server starts first because its URL goes into the environment, and the
 * runtime starts last, once the wiring is in place. On the way out the runtime is stopped and
 * joined before the hooks are cleared, since the environment points at the member clock.
 */
#include "stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "auth/token/backend_link.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "auth/token/storage_secret.h"
#include "backend_auth/access_token.h"
#include "db/backend/backend.h"

namespace stand_in {

StandIn::StandIn()
    : clock_(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())),
      items_(std::make_shared<platform::secrets::fake::FakeStore>()) {
  Result<std::unique_ptr<devserver::Server>> started = devserver::Server::start({});
  if (!started.has_value()) {
    // ADD_FAILURE only records the failure and returns, while the steps below need a running
    // server.
    ADD_FAILURE() << "devserver: " << started.error();
    std::abort();
  }
  server_ = std::move(*started);
  auth::token::storage::secret::set_store_override(items_);
  // Comes after the override, so that the next load reads from items_ and not from a record cached
  // earlier.
  auth::token::storage::invalidate_cache();
  (void)auth::token::refresh::session::raise_session_generation();
  auth::token::backend_link::set_environment(auth::token::backend_link::Environment{
      .base_url = [url = server_->base_url()]() -> Result<std::string> { return url; },
      .clock = &clock_,
  });
  auth::token::backend_link::set_bearer_source(&backend_auth::bearer_token);
  db::backend::set_token_source(&backend_auth::get_valid_access_token);
  runtime_.start();
}

StandIn::~StandIn() {
  runtime_.stop();
  runtime_.join();
  db::backend::set_token_source(nullptr);
  auth::token::backend_link::set_bearer_source(nullptr);
  auth::token::backend_link::set_environment({});
  // Work the runtime dropped may still finish a store read on the blocking pool:
  // it meets an empty store, never the desktop's keyring.
  auth::token::storage::secret::set_store_override(
      std::make_shared<platform::secrets::fake::FakeStore>());
  auth::token::storage::invalidate_cache();
  (void)auth::token::refresh::session::raise_session_generation();
}

auth::token::Tokens StandIn::signed_in(std::chrono::seconds access_left) {
  Result<devserver::IssuedTokens> issued = server_->issue_tokens(user_id);
  // A failed issue marks the test but still returns a record, with its back-end token fields left
  // at their defaults.
  EXPECT_TRUE(issued.has_value()) << issued.error();
  auth::token::Tokens tokens;
  tokens.access_token = std::string(google_token);
  tokens.expires_at = now() + 3600;
  tokens.email = "dev@brisvale.test";
  tokens.name = "Dev User";
  tokens.data_version = 1;
  tokens.last_cloud_sync_at = now();
  tokens.user_id = std::string(user_id);
  tokens.is_active = true;
  tokens.last_verified_at = now();
  if (issued.has_value()) {
    tokens.backend_access_token = issued->access_token;
    tokens.backend_refresh_token = issued->refresh_token;
  }
  // Only the stored expiry follows access_left. With -60 seconds the record says now - 60,
  // although the server issued the token just now.
  tokens.backend_access_expires_at = now() + access_left.count();
  tokens.backend_refresh_expires_at = now() + 30 * 24 * 3600;
  return tokens;
}

void StandIn::store(const auth::token::Tokens& tokens) {
  const Status saved = auth::token::storage::save(tokens);
  EXPECT_TRUE(saved.has_value()) << saved.error();
}

Result<auth::token::Tokens> StandIn::stored() {
  // Without this, load() could answer from memory and hide a write that never reached the items.
  auth::token::storage::invalidate_cache();
  return auth::token::storage::load();
}

std::shared_ptr<const db::backend::BackendClient> StandIn::client() {
  auto created = db::backend::BackendClient::create({.base_url = server_->base_url()});
  EXPECT_TRUE(created.has_value());
  return created.has_value() ? *created : nullptr;
}

}  // namespace stand_in
