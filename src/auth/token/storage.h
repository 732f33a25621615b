// The token store: the one keeper of the signed-in user's stored record
// (auth::token::Tokens) among the secret items (storage_secret.h), and the reader
// and writer of the database key item. Everybody else works on copies:
//   load()  a copy of the stored record    save()  replaces it
//   clear() removes everything kept        invalidate_cache() forgets the cache
//
// Items live under a service name derived from the back end's address
// ("io.brisvale.brisvale." and the first 4 bytes of its SHA-256 in hex, or the base
// name alone for an empty address), so records made for different back ends never
// meet:
//   "google_oauth_tokens"          the record as compact JSON
//   "google_oauth_tokens_google"   } the split form older versions kept; read once
//   "google_oauth_tokens_profile"  } and rewritten as the single item
//   "google_oauth_tokens_backend"  }
//   "google_oauth_tokens_dek"      the database key, bound to the user it was
//                                  fetched for: {"user_id":"...","dek":"..."}
// load() refuses a record stamped with another layout version or back end (texts
// beginning "[ORIGIN_MISMATCH] ") and deletes a record found only under the bare
// base name; save() stamps layout version 2 and the current back end.
//
// The last loaded or saved record is kept for under one second (by the monotonic
// clock), so a burst of loads costs one read of the store. Each load logs its
// timing ("[KeychainTiming] ...") when detailed logging is on.
//
// Work that began under one session and writes when it ends (a token refresh, a
// session check, a key fetch) writes through update_for() and save_db_key_for():
// the write lands only while the session generation and the stored record's user
// are still the ones the work began with, checked under the store's lock. A
// sign-out or sign-in raises the generation before it touches the store, so a
// late write never brings a signed-out session back nor lands in another
// account's record.
//
// Threads: any. load, save, update, clear and invalidate_cache hold the store's
// cache lock for their whole run, item operations included, so they are
// serialised and block their caller for as long as the secret store takes; from a
// coroutine, run them on the blocking pool. The item layer's file lock is only
// ever taken inside the cache lock. load_db_key and save_db_key take no lock of
// the store; save_db_key_for does.
//
// The split form's records below are pure: any thread, no blocking.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "auth/token.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"

namespace platform::secrets {
class Store;
}

namespace auth::token::storage {

// Item "google_oauth_tokens_google".
struct GoogleTokensRecord {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  bool operator==(const GoogleTokensRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<GoogleTokensRecord>) {
  using core::json::field;
  return core::json::record<GoogleTokensRecord>(
      "GoogleTokensRecord", field<&GoogleTokensRecord::access_token>("access_token"),
      field<&GoogleTokensRecord::refresh_token>("refresh_token"),
      field<&GoogleTokensRecord::expires_at>("expires_at"));
}

// Item "google_oauth_tokens_profile".
struct ProfileRecord {
  std::string google_id;
  std::string email;
  std::string name;
  std::string avatar_url;
  std::uint64_t data_version = 0;
  std::int64_t last_cloud_sync_at = 0;
  std::uint32_t schema_version = 0;
  std::optional<std::string> backend_origin;
  bool operator==(const ProfileRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<ProfileRecord>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<ProfileRecord>(
      "ProfileRecord", field<&ProfileRecord::google_id>("google_id"),
      field<&ProfileRecord::email>("email"), field<&ProfileRecord::name>("name"),
      field<&ProfileRecord::avatar_url>("avatar_url"),
      field<&ProfileRecord::data_version>("data_version", defaulted),
      field<&ProfileRecord::last_cloud_sync_at>("last_cloud_sync_at", defaulted),
      field<&ProfileRecord::schema_version>("schema_version", defaulted),
      field<&ProfileRecord::backend_origin>("backend_origin"));
}

// Item "google_oauth_tokens_backend".
struct BackendTokensRecord {
  std::optional<std::string> backend_access_token;
  std::optional<std::string> backend_refresh_token;
  std::int64_t backend_access_expires_at = 0;
  std::int64_t backend_refresh_expires_at = 0;
  bool operator==(const BackendTokensRecord&) const = default;
};
constexpr auto json_record(core::json::Tag<BackendTokensRecord>) {
  using core::json::field;
  constexpr core::json::FieldOptions defaulted{.default_if_missing = true};
  return core::json::record<BackendTokensRecord>(
      "BackendTokensRecord",
      field<&BackendTokensRecord::backend_access_token>("backend_access_token"),
      field<&BackendTokensRecord::backend_refresh_token>("backend_refresh_token"),
      field<&BackendTokensRecord::backend_access_expires_at>("backend_access_expires_at",
                                                             defaulted),
      field<&BackendTokensRecord::backend_refresh_expires_at>("backend_refresh_expires_at",
                                                              defaulted));
}

Result<GoogleTokensRecord> read_google_tokens(std::string_view text);
Result<ProfileRecord> read_profile(std::string_view text);
Result<BackendTokensRecord> read_backend_tokens(std::string_view text);

// The whole record from its three parts. The fields none of them carries take
// the record's defaults: no user id, active, never verified.
Tokens assemble(const GoogleTokensRecord& google, const ProfileRecord& profile,
                const BackendTokensRecord& backend);

// --- The token store ----------------------------------------------------------------

inline constexpr std::string_view base_service = "io.brisvale.brisvale";
inline constexpr std::string_view tokens_item = "google_oauth_tokens";
inline constexpr std::string_view google_item = "google_oauth_tokens_google";
inline constexpr std::string_view profile_item = "google_oauth_tokens_profile";
inline constexpr std::string_view backend_item = "google_oauth_tokens_backend";
inline constexpr std::string_view db_key_item = "google_oauth_tokens_dek";

inline constexpr std::string_view not_logged_in_text = "Not logged in";
// update_for() and save_db_key_for() when the session is no longer the one the
// write was made for.
inline constexpr std::string_view session_changed_text = "session changed";
inline constexpr std::string_view origin_mismatch_tag = "[ORIGIN_MISMATCH] ";
inline constexpr std::string_view legacy_cleared_text =
    "[ORIGIN_MISMATCH] legacy tokens cleared \xE2\x80\x94 please sign in again";

// The layout version save() stamps and load() accepts.
inline constexpr std::uint32_t current_schema_version = 2;

// The service name for a back-end address (current_backend_url() form).
std::string service_name_for(std::string_view backend_url);

// The content of the database key item: the key and the user it belongs to.
struct DbKeyItem {
  std::string user_id;
  std::string dek;
  bool operator==(const DbKeyItem&) const = default;
};
constexpr auto json_record(core::json::Tag<DbKeyItem>) {
  using core::json::field;
  return core::json::record<DbKeyItem>("DbKeyItem", field<&DbKeyItem::user_id>("user_id"),
                                       field<&DbKeyItem::dek>("dek"));
}

// The session a write was made for: the session generation read before the work
// began and the stored record's user id at that moment.
struct SessionStamp {
  std::uint64_t generation = 0;
  std::optional<std::string> user_id;
  bool operator==(const SessionStamp&) const = default;
};

// One token store with its own cache. The process has one (the free functions
// below); tests make their own with a clock, items and a back end of their choice.
class TokenStore {
 public:
  struct Options {
    // Monotonic time for the cache's age and the timing lines.
    const core::clock::Clock* clock = &core::clock::system_clock();
    // Where items go; null: the item layer's current store, chosen afresh at every
    // item operation (secret::current_store()).
    std::shared_ptr<platform::secrets::Store> items;
    // The back end's identity; empty: current_backend_url(), read at every operation.
    std::function<std::string()> backend_url;
  };

  explicit TokenStore(Options options);
  ~TokenStore();
  TokenStore(const TokenStore&) = delete;
  TokenStore& operator=(const TokenStore&) = delete;

  // The stored record, or "Not logged in", an "[ORIGIN_MISMATCH] " text.
  Result<Tokens> load(std::source_location caller = std::source_location::current());
  // Stores a copy stamped with layout version 2 and the current back end; the
  // caller's record is unchanged. The item layer's write error, unchanged.
  Status save(const Tokens& tokens);
  // Loads the stored record, lets `mutate` change it and saves it, all under the
  // store's lock, so a save by another caller (a token refresh) cannot land
  // between the load and the save and be lost. The saved record, or the load's
  // or the save's error text.
  Result<Tokens> update(const std::function<void(Tokens&)>& mutate);
  // update(), but only while the session generation equals `stamp.generation`
  // and the stored record's user id equals `stamp.user_id`, both checked under the
  // store's lock after the record is read; otherwise "session changed" and
  // nothing is written.
  Result<Tokens> update_for(const SessionStamp& stamp, const std::function<void(Tokens&)>& mutate);
  // Deletes every item (the database key's included) under the current service
  // name and under the bare base name. Fails only when the record's own item
  // cannot be deleted (then nothing else is).
  Status clear();
  void invalidate_cache();

  // The current service name.
  std::string service_name() const;

  // The database key item's key when the item belongs to `user_id` and holds a
  // non-empty key; nothing otherwise (absent, unreadable, another user's, an
  // unbound key). Never fails.
  std::optional<std::string> load_db_key(
      std::string_view user_id, std::source_location caller = std::source_location::current());
  // Writes the database key item bound to `user_id`.
  Status save_db_key(std::string_view user_id, std::string_view key);
  // save_db_key() for `stamp.user_id`, under the store's lock, only while a
  // record of that user is stored and the generation is unchanged; otherwise
  // "session changed" and nothing is written.
  Status save_db_key_for(const SessionStamp& stamp, std::string_view key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's store.
TokenStore& process_store();

Result<Tokens> load(std::source_location caller = std::source_location::current());
Status save(const Tokens& tokens);
Result<Tokens> update(const std::function<void(Tokens&)>& mutate);
Result<Tokens> update_for(const SessionStamp& stamp, const std::function<void(Tokens&)>& mutate);
Status clear();
void invalidate_cache();
std::string service_name();
std::optional<std::string> load_db_key(
    std::string_view user_id, std::source_location caller = std::source_location::current());
Status save_db_key(std::string_view user_id, std::string_view key);
Status save_db_key_for(const SessionStamp& stamp, std::string_view key);

}  // namespace auth::token::storage
