/*
 * Keeps the sign-in record in the platform's secret store, under a service name derived from the
 * back end's URL, with a one-second cache in front. Reads try the single item first, then the
 * three split items, which they rewrite as a single item, and last look for leftovers under the
 * base service name. Writes stamp the record with the schema version and the back end's URL, and
 * reads refuse a record whose stamp differs. One mutex covers the cache and the record's items, so
 * a read, change and write in update_locked is one step to other threads. The free functions at
 * the end forward to one process-wide store.
 */
#include "auth/token/storage.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>

#include "auth/stored_json.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage_secret.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "logging/logging.h"
#include "platform/secrets/secrets.h"

namespace auth::token::storage {

Result<GoogleTokensRecord> read_google_tokens(std::string_view text) {
  return stored_json::read<GoogleTokensRecord>(text);
}

Result<ProfileRecord> read_profile(std::string_view text) {
  return stored_json::read<ProfileRecord>(text);
}

Result<BackendTokensRecord> read_backend_tokens(std::string_view text) {
  return stored_json::read<BackendTokensRecord>(text);
}

// The user id, the active flag and the last verification time are not copied from the split
// records, so they keep the defaults of Tokens.
Tokens assemble(const GoogleTokensRecord& google, const ProfileRecord& profile,
                const BackendTokensRecord& backend) {
  Tokens tokens;
  tokens.access_token = google.access_token;
  tokens.refresh_token = google.refresh_token;
  tokens.expires_at = google.expires_at;
  tokens.google_id = profile.google_id;
  tokens.email = profile.email;
  tokens.name = profile.name;
  tokens.avatar_url = profile.avatar_url;
  tokens.data_version = profile.data_version;
  tokens.last_cloud_sync_at = profile.last_cloud_sync_at;
  tokens.backend_access_token = backend.backend_access_token;
  tokens.backend_access_expires_at = backend.backend_access_expires_at;
  tokens.backend_refresh_token = backend.backend_refresh_token;
  tokens.backend_refresh_expires_at = backend.backend_refresh_expires_at;
  tokens.schema_version = profile.schema_version;
  tokens.backend_origin = profile.backend_origin;
  return tokens;
}

}  // namespace auth::token::storage

// --- The token store ----------------------------------------------------------------

namespace auth::token::storage {
namespace {

using core::clock::MonoTime;

// A cached record is used while it is younger than this.
constexpr std::chrono::seconds cache_lifetime{1};

// remove_split deletes in this order and stops at the first failure, so the order decides which
// items can be left behind.
constexpr std::array<std::string_view, 3> split_items = {google_item, profile_item, backend_item};

// Truncates: 1.9 ms is logged as 1.
std::int64_t whole_ms(MonoTime from, MonoTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The caller's file as the timing lines show it: from "src/" on when the path
// holds it.
std::string_view caller_file(const std::source_location& caller) {
  std::string_view file = caller.file_name();
  // The last "/src/" counts, and at + 1 drops only its leading slash: "/work/src/auth/token.cpp"
  // becomes "src/auth/token.cpp". A path without it is shown whole.
  if (const std::size_t at = file.rfind("/src/"); at != std::string_view::npos) {
    file.remove_prefix(at + 1);
  }
  return file;
}

// The refusals of a record stored under the current service name; it stays.
Status verify_origin(const Tokens& tokens, std::string_view current) {
  if (tokens.schema_version != current_schema_version) {
    return error(fmt::format("[ORIGIN_MISMATCH] token schema version {} != {}",
                             tokens.schema_version, current_schema_version));
  }
  if (!tokens.backend_origin.has_value()) {
    return error("[ORIGIN_MISMATCH] token has no backend_origin stamp");
  }
  if (*tokens.backend_origin != current) {
    return error(fmt::format("[ORIGIN_MISMATCH] token backend_origin '{}' != current '{}'",
                             *tokens.backend_origin, current));
  }
  return {};
}

}  // namespace

std::string service_name_for(std::string_view backend_url) {
  // Without a URL there is nothing to hash, so the base name itself is the service name.
  // read_stored and clear compare against it for this reason.
  if (backend_url.empty()) return std::string(base_service);
  const core::crypto::Sha256Digest digest = core::crypto::sha256(backend_url);
  // Four digest bytes make eight hex digits, so the name is the base, a dot and eight digits.
  // Another URL, even one differing by a trailing slash, is hashed anew and leads to other items.
  return std::string(base_service) + "." +
         core::encoding::hex_encode(std::span<const std::uint8_t>(digest.data(), 4));
}

struct TokenStore::Impl {
  Options options;
  // Not recursive: code that holds it must use the Impl methods, because load, save, update and
  // the other locking methods of TokenStore would deadlock.
  std::mutex cache_mutex;  // TOKEN_CACHE: held for the whole of load, save, clear
  // The time is when the entry was filled, not when it was last used, so frequent reads do not
  // prolong it.
  std::optional<std::pair<MonoTime, Tokens>> cache;  // guarded by cache_mutex

  MonoTime now() const { return options.clock->monotonic_now(); }
  std::string backend_url() const {
    return options.backend_url ? options.backend_url() : current_backend_url();
  }
  // Asked for again at each item access when the options name no store. The shared pointer keeps
  // the store alive for the length of the call.
  std::shared_ptr<platform::secrets::Store> items() const {
    return options.items != nullptr ? options.items : secret::current_store();
  }

  Result<std::string> get(std::string_view service, std::string_view item) const {
    platform::secrets::Outcome<std::string> value = items()->get(service, item);
    if (!value.has_value()) return error(std::move(value).error().text);
    return std::move(*value);
  }
  Status set(std::string_view service, std::string_view item, std::string_view value) const {
    platform::secrets::Outcome<void> written = items()->set(service, item, value);
    if (!written.has_value()) return error(std::move(written).error().text);
    return {};
  }
  Status remove(std::string_view service, std::string_view item) const {
    return delete_if_exists(*items(), service, item);
  }
  // Deletes the split items in order and stops at the first failure, which is
  // not reported.
  void remove_split(std::string_view service) const {
    for (std::string_view item : split_items) {
      if (!remove(service, item).has_value()) return;
    }
  }

  // Despite its name this reads the item that save_macos_combined writes, the current form of the
  // record.
  Result<Tokens> load_legacy_tokens(std::string_view service) const {
    BV_ASSIGN_OR_RETURN(const std::string text, get(service, tokens_item));
    return from_json(text);
  }

  // All three items must be present and readable; the first failure ends the read, so no
  // half-filled record is assembled.
  Result<Tokens> load_split_tokens(std::string_view service) const {
    BV_ASSIGN_OR_RETURN(const std::string google_text, get(service, google_item));
    BV_ASSIGN_OR_RETURN(const GoogleTokensRecord google, read_google_tokens(google_text));
    BV_ASSIGN_OR_RETURN(const std::string profile_text, get(service, profile_item));
    BV_ASSIGN_OR_RETURN(const ProfileRecord profile, read_profile(profile_text));
    BV_ASSIGN_OR_RETURN(const std::string backend_text, get(service, backend_item));
    BV_ASSIGN_OR_RETURN(const BackendTokensRecord backend, read_backend_tokens(backend_text));
    return assemble(google, profile, backend);
  }

  // Overwrites whatever version and origin the caller's record carries, so a saved record always
  // passes verify_origin for the URL it was saved under.
  static Tokens stamped(Tokens tokens, const std::string& url) {
    tokens.schema_version = current_schema_version;
    tokens.backend_origin = url;
    return tokens;
  }

  // Writes the single item, then removes the split items.
  Status save_macos_combined(const Tokens& tokens, std::string_view service,
                             const std::string& url) const {
    // The write comes first: if it fails, the split items are still there to read. A split item
    // that cannot be removed afterwards does no harm while the single item reads, since
    // read_stored tries that one first.
    BV_TRY(set(service, tokens_item, to_json(stamped(tokens, url))));
    remove_split(service);
    return {};
  }

  // The record as stored now: the cache while it is fresh, else the items. The
  // caller holds cache_mutex.
  Result<Tokens> current() {
    // Strictly younger: an entry 999 ms old is used, one of 1000 ms is not. A miss reads the items
    // but does not fill the cache; load, save and update_locked do that.
    if (cache.has_value() && now() - cache->first < cache_lifetime) return cache->second;
    Result<Tokens> tokens = read_stored();
    if (!tokens.has_value()) cache.reset();
    return tokens;
  }

  // Whether `tokens` is still the record of the session `stamp` was made in. The
  // caller holds cache_mutex, so no sign-in's save lands before the write; a
  // sign-out or sign-in raises the generation before it takes the lock.
  static bool same_session(const SessionStamp& stamp, const Tokens& tokens) {
    // Both halves are needed. The generation is raised before the new record is saved, so in
    // between a stamp can hold the new number with the previous user; the id catches that when
    // another user signs in. Two unset ids count as equal.
    return refresh::session::session_generation() == stamp.generation &&
           tokens.user_id == stamp.user_id;
  }

  // Loads, checks `stamp` (when given), mutates and saves. The caller holds
  // cache_mutex.
  Result<Tokens> update_locked(const SessionStamp* stamp,
                               const std::function<void(Tokens&)>& mutate) {
    // This is a copy, so a refusal or a failed save leaves the cached record unchanged by
    // `mutate`.
    Result<Tokens> tokens = current();
    if (!tokens.has_value()) return tokens;
    if (stamp != nullptr && !same_session(*stamp, *tokens)) {
      return error(std::string(session_changed_text));
    }
    // Runs with cache_mutex held, so the callback must not call back into this store and should be
    // short.
    mutate(*tokens);
    const std::string url = backend_url();
    if (Status saved = save_macos_combined(*tokens, service_name_for(url), url);
        !saved.has_value()) {
      // After a failed write the items are read again next time, instead of trusting a cached
      // record that may no longer match them.
      cache.reset();
      return error(std::move(saved).error());
    }
    // The cache and the caller get the record with its stamps, equal to what was written, not the
    // bare result of `mutate`.
    Tokens stored = stamped(std::move(*tokens), url);
    cache.emplace(now(), stored);
    return stored;
  }

  Result<Tokens> read_stored() const {
    const std::string url = backend_url();
    const std::string service = service_name_for(url);
    // Any failure here, a missing item as well as unreadable text, falls through to the split
    // items. A record that reads but belongs to another back end does not: its refusal is returned
    // at once.
    if (Result<Tokens> single = load_legacy_tokens(service); single.has_value()) {
      BV_TRY(verify_origin(*single, url));
      return single;
    }
    if (Result<Tokens> split = load_split_tokens(service); split.has_value()) {
      // Must come before the rewrite, because stamping would put this back end's URL on a record
      // that came from another one. The result of the rewrite is ignored: the split record is
      // still valid and the next read from the items tries again.
      BV_TRY(verify_origin(*split, url));
      (void)save_macos_combined(*split, service, url);
      return split;
    }
    // When both names are equal, the two reads above have already looked here. One readable
    // record, split or single, is enough to clear the leftovers.
    if (service != base_service && (load_split_tokens(base_service).has_value() ||
                                    load_legacy_tokens(base_service).has_value())) {
      // Left by a version that did not tell back ends apart: never used.
      remove_split(base_service);
      (void)remove(base_service, tokens_item);
      // A text of its own, so the caller can tell this from never having signed in. Once the
      // leftovers are gone, the next load answers not_logged_in_text.
      return error(std::string(legacy_cleared_text));
    }
    return error(std::string(not_logged_in_text));
  }
};

TokenStore::TokenStore(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // Impl::now() uses the pointer unchecked, so a null clock is replaced before any other method
  // can run.
  if (impl_->options.clock == nullptr) impl_->options.clock = &core::clock::system_clock();
}

// Defined here, where Impl is a complete type, as std::unique_ptr needs to delete it.
TokenStore::~TokenStore() = default;

Result<Tokens> TokenStore::load(std::source_location caller) {
  // Taken before the lock, so wait_ms shows how long another thread's store access held this one
  // up.
  const MonoTime asked = impl_->now();
  std::lock_guard lock(impl_->cache_mutex);
  const MonoTime locked = impl_->now();
  const std::int64_t wait_ms = whole_ms(asked, locked);
  // Age is measured from the moment the lock was obtained; an entry that expired while this thread
  // waited is not used.
  if (impl_->cache.has_value() && locked - impl_->cache->first < cache_lifetime) {
    logging::write("[KeychainTiming] load tokens caller={}:{} cache=hit wait_ms={}",
                   caller_file(caller), caller.line(), wait_ms);
    return impl_->cache->second;
  }
  const MonoTime started = impl_->now();
  Result<Tokens> result = impl_->read_stored();
  if (result.has_value()) {
    // Stamped after the read, so a slow secret store does not use up the entry's lifetime.
    // Failures are not cached: each load after one reads the items again.
    impl_->cache.emplace(impl_->now(), *result);
  } else {
    impl_->cache.reset();
  }
  logging::write(
      "[KeychainTiming] load tokens caller={}:{} cache=miss wait_ms={} duration_ms={} ok={}",
      caller_file(caller), caller.line(), wait_ms, whole_ms(started, impl_->now()),
      result.has_value());
  return result;
}

// Replaces the record without asking which session it belongs to. Work that waited on the back end
// goes through update_for instead, so that a late answer cannot overwrite a newer sign-in.
Status TokenStore::save(const Tokens& tokens) {
  std::lock_guard lock(impl_->cache_mutex);
  const std::string url = impl_->backend_url();
  Status saved = impl_->save_macos_combined(tokens, service_name_for(url), url);
  if (saved.has_value()) {
    impl_->cache.emplace(impl_->now(), Impl::stamped(tokens, url));
  } else {
    impl_->cache.reset();
  }
  return saved;
}

Result<Tokens> TokenStore::update(const std::function<void(Tokens&)>& mutate) {
  std::lock_guard lock(impl_->cache_mutex);
  return impl_->update_locked(nullptr, mutate);
}

// Fails with session_changed_text, without calling `mutate`, when the stamp no longer fits the
// stored record.
Result<Tokens> TokenStore::update_for(const SessionStamp& stamp,
                                      const std::function<void(Tokens&)>& mutate) {
  std::lock_guard lock(impl_->cache_mutex);
  return impl_->update_locked(&stamp, mutate);
}

Status TokenStore::clear() {
  std::lock_guard lock(impl_->cache_mutex);
  impl_->cache.reset();
  const std::string service = service_name();
  // This removal alone decides the answer. When it fails, the split items and the database key are
  // left as they were.
  if (Status removed = impl_->remove(service, tokens_item); !removed.has_value()) {
    impl_->cache.reset();
    return removed;
  }
  impl_->remove_split(service);
  (void)impl_->remove(service, db_key_item);
  // The base name is emptied too, since read_stored looks there when the current name holds
  // nothing.
  if (service != base_service) {
    impl_->remove_split(base_service);
    (void)impl_->remove(base_service, tokens_item);
    (void)impl_->remove(base_service, db_key_item);
  }
  impl_->cache.reset();
  return {};
}

void TokenStore::invalidate_cache() {
  std::lock_guard lock(impl_->cache_mutex);
  impl_->cache.reset();
}

// Takes no lock, which lets clear and save_db_key_for call it while they hold cache_mutex.
std::string TokenStore::service_name() const { return service_name_for(impl_->backend_url()); }

// Does not take cache_mutex; wait_ms here is the time spent finding the service name. A missing
// item, unreadable text, another user's key and an empty key all answer nothing, and only `found`
// in the log shows it.
std::optional<std::string> TokenStore::load_db_key(std::string_view user_id,
                                                   std::source_location caller) {
  const MonoTime started = impl_->now();
  const std::string service = service_name();
  const MonoTime named = impl_->now();
  const Result<std::string> text = impl_->get(service, db_key_item);
  const MonoTime read = impl_->now();
  std::optional<std::string> key;
  if (text.has_value()) {
    if (Result<DbKeyItem> item = core::json::read_text<DbKeyItem>(*text);
        item.has_value() && item->user_id == user_id && !item->dek.empty()) {
      key = std::move(item->dek);
    }
  }
  logging::write(
      "[KeychainTiming] load_db_key caller={}:{} wait_ms={} read_ms={} duration_ms={} found={}",
      caller_file(caller), caller.line(), whole_ms(started, named), whole_ms(named, read),
      whole_ms(started, impl_->now()), key.has_value());
  return key;
}

// Writes without the lock and without a session check, so the caller answers for the user id being
// current.
Status TokenStore::save_db_key(std::string_view user_id, std::string_view key) {
  const DbKeyItem item{std::string(user_id), std::string(key)};
  return impl_->set(service_name(), db_key_item, core::json::write(item));
}

// The lock is held from the check to the write, so no other record can be saved in between. A
// record that cannot be read counts as a changed session, and a stamp without a user id is refused
// because load_db_key finds the key by that id.
Status TokenStore::save_db_key_for(const SessionStamp& stamp, std::string_view key) {
  std::lock_guard lock(impl_->cache_mutex);
  Result<Tokens> tokens = impl_->current();
  if (!tokens.has_value() || !stamp.user_id.has_value() || !Impl::same_session(stamp, *tokens)) {
    return error(std::string(session_changed_text));
  }
  const DbKeyItem item{*stamp.user_id, std::string(key)};
  return impl_->set(service_name(), db_key_item, core::json::write(item));
}

// Built by whichever call comes first; the language lets only one thread run the initialisation.
// Its single cache and lock are what make the functions below consistent with each other.
TokenStore& process_store() {
  // Never destroyed: tasks and threads still running at exit may use it.
  static TokenStore* const store = new TokenStore(TokenStore::Options{});
  return *store;
}

// The caller's location is handed on, so the timing line names the real call site and not this
// wrapper.
Result<Tokens> load(std::source_location caller) { return process_store().load(caller); }
Status save(const Tokens& tokens) { return process_store().save(tokens); }
Result<Tokens> update(const std::function<void(Tokens&)>& mutate) {
  return process_store().update(mutate);
}
Result<Tokens> update_for(const SessionStamp& stamp, const std::function<void(Tokens&)>& mutate) {
  return process_store().update_for(stamp, mutate);
}
Status clear() { return process_store().clear(); }
void invalidate_cache() { process_store().invalidate_cache(); }
std::string service_name() { return process_store().service_name(); }
std::optional<std::string> load_db_key(std::string_view user_id, std::source_location caller) {
  return process_store().load_db_key(user_id, caller);
}
Status save_db_key(std::string_view user_id, std::string_view key) {
  return process_store().save_db_key(user_id, key);
}
Status save_db_key_for(const SessionStamp& stamp, std::string_view key) {
  return process_store().save_db_key_for(stamp, key);
}

}  // namespace auth::token::storage
