/*
 * Creates, lists, changes and revokes outside clients, with all store work done in blocking-pool
 * jobs. The commands without a host argument just pass the process's host to their "_with"
 * counterparts, which hold the logic. Creation goes through check_new_client(), make_client() and
 * the store's insert in that order; the plain token stays in the coroutine, and the job gets the
 * row with its hash. A change empties the token cache only after its job has succeeded.
 */
#include "mcp_server/client_commands.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "mcp_server/auth.h"
#include "core/uuid.h"
#include "mcp_server/scopes.h"

namespace mcp_server::client_commands {
namespace {

using HostPtr = std::shared_ptr<const db::user_db::host::Host>;

// A new client's checked name, profile and scopes.
struct NewClient {
  std::string name;
  std::string client_profile;
  std::vector<std::string> scopes;
};

// The checks of mcp_create_client, in their order.
Result<NewClient> check_new_client(std::string_view name, std::string client_profile,
                                   std::span<const std::string> requested) {
  // Trimming comes before cutting, so leading white space does not use up the limit: three spaces
  // and 60 letters keep all 60 letters. The result is a view into `name`, hence the copy made for
  // the returned value.
  const std::string_view cut =
      core::utf8::first_chars(core::utf8::trim_white_space(name), name_max_chars);
  if (cut.empty()) return error(std::string(no_name_text));
  if (std::ranges::find(client_profiles, client_profile) == std::end(client_profiles)) {
    return error(std::string(unknown_profile_text));
  }
  // The test is on the reduced list, not the request: a request that names only scopes reduce()
  // drops ends up empty and is refused.
  std::vector<std::string> scopes = scopes::reduce(requested);
  if (scopes.empty()) return error(std::string(no_scope_text));
  return NewClient{.name = std::string(cut),
                   .client_profile = std::move(client_profile),
                   .scopes = std::move(scopes)};
}

// The row of a checked client, with a new token and id; the token is the second.
Result<std::pair<store::ClientRow, std::string>> make_client(
    NewClient checked, std::int64_t now, std::optional<std::uint32_t> expires_in_days) {
  BV_ASSIGN_OR_RETURN(std::string token, auth::new_token());
  BV_ASSIGN_OR_RETURN(std::string id, core::uuid::new_uuid_v4());
  std::optional<std::int64_t> expires_at;
  // The product is taken in 64 bits: 30 days are 2,592,000,000 ms, already too many for a signed
  // 32-bit number, while the largest day count gives about 3.7e17 and still fits. Zero days sets
  // the expiry to `now`, which is not the same as leaving it unset.
  if (expires_in_days) expires_at = now + static_cast<std::int64_t>(*expires_in_days) * day_ms;
  // The hash is taken while `token` still holds its text; the token is moved out only in the
  // return below.
  store::ClientRow row{.id = std::move(id),
                       .name = std::move(checked.name),
                       .client_profile = std::move(checked.client_profile),
                       .token_hash = auth::token_hash(token),
                       .scopes = std::move(checked.scopes),
                       .created_at = now,
                       .expires_at = expires_at,
                       .last_used_at = std::nullopt};
  return std::pair{std::move(row), std::move(token)};
}

}  // namespace

boost::asio::awaitable<Result<std::vector<store::ClientRow>>> mcp_list_clients_with(HostPtr host) {
  // The job shares ownership of the host, so the host outlives the store call even if the caller
  // lets go of it.
  auto job = [host = std::move(host)] { return store::load_active_clients(*host); };
  co_return co_await core::async::run_blocking(std::move(job));
}

boost::asio::awaitable<Result<CreatedClient>> mcp_create_client_with(
    HostPtr host, std::string name, std::string client_profile, std::vector<std::string> scopes,
    std::optional<std::uint32_t> expires_in_days) {
  Result<NewClient> checked = check_new_client(name, std::move(client_profile), scopes);
  if (!checked.has_value()) co_return error(std::move(checked).error());
  // The clock is read through `host` here, before the job below takes the pointer over; after that
  // move `host` is null.
  Result<std::pair<store::ClientRow, std::string>> made =
      make_client(std::move(*checked), auth::now_ms(*host->clock), expires_in_days);
  if (!made.has_value()) co_return error(std::move(made).error());
  store::ClientRow row = std::move(made->first);
  std::string token = std::move(made->second);
  // The row is copied into the job, not moved, because the reply needs it once the insert is done.
  auto job = [host = std::move(host), row] {
    return store::insert_client(*host, row, max_clients);
  };
  Status inserted = co_await core::async::run_blocking(std::move(job));
  if (!inserted.has_value()) co_return error(std::move(inserted).error());
  // Emptied after the insert, not before: a request arriving while the job still ran could
  // otherwise fill the cache again from the old state. A failed insert returns above and leaves
  // the cache alone.
  auth::invalidate();
  co_return CreatedClient{.client = std::move(row), .token = std::move(token)};
}

boost::asio::awaitable<Result<std::vector<std::string>>> mcp_update_client_with(
    HostPtr host, std::string id, std::vector<std::string> scopes) {
  std::vector<std::string> reduced = scopes::reduce(scopes);
  if (reduced.empty()) co_return error(std::string(no_scope_text));
  // `reduced` is copied so that the answer is the very list that was handed to the store.
  auto job = [host = std::move(host), id = std::move(id), reduced] {
    return store::update_scopes(*host, id, reduced);
  };
  Result<std::uint64_t> changed = co_await core::async::run_blocking(std::move(job));
  if (!changed.has_value()) co_return error(std::move(changed).error());
  auth::invalidate();
  // The store reports an unmatched id as a success with zero rows, so it becomes an error only
  // here. Revoking differs: there a count of zero is an ordinary answer.
  if (*changed == 0) co_return error(std::string(not_connected_text));
  co_return reduced;
}

boost::asio::awaitable<Result<std::uint64_t>> mcp_revoke_client_with(
    HostPtr host, std::optional<std::string> id) {
  auto job = [host = std::move(host), id = std::move(id)] {
    // Presence decides, not content: an empty string is still passed on as an id, and only a
    // missing one asks for every client. The view refers to the job's own copy of the text.
    return store::revoke(*host, id ? std::optional<std::string_view>(*id) : std::nullopt);
  };
  Result<std::uint64_t> revoked = co_await core::async::run_blocking(std::move(job));
  if (!revoked.has_value()) co_return error(std::move(revoked).error());
  auth::invalidate();
  co_return *revoked;
}

boost::asio::awaitable<Result<std::vector<store::ClientRow>>> mcp_list_clients() {
  return mcp_list_clients_with(db::user_db::host::process_host());
}

boost::asio::awaitable<Result<CreatedClient>> mcp_create_client(
    std::string name, std::string client_profile, std::vector<std::string> scopes,
    std::optional<std::uint32_t> expires_in_days) {
  // This function is no coroutine itself; it returns the awaitable of the one it calls. The
  // arguments are moved into that coroutine's frame, so they survive this function's return.
  return mcp_create_client_with(db::user_db::host::process_host(), std::move(name),
                                std::move(client_profile), std::move(scopes), expires_in_days);
}

boost::asio::awaitable<Result<std::vector<std::string>>> mcp_update_client(
    std::string id, std::vector<std::string> scopes) {
  return mcp_update_client_with(db::user_db::host::process_host(), std::move(id),
                                std::move(scopes));
}

boost::asio::awaitable<Result<std::uint64_t>> mcp_revoke_client(std::optional<std::string> id) {
  return mcp_revoke_client_with(db::user_db::host::process_host(), std::move(id));
}

}  // namespace mcp_server::client_commands
