/*
 * Holds the process's registered sign-in, key and spool functions behind one mutex and hands them
 * out as immutable Host snapshots. A setter swaps one function and builds a new snapshot under the
 * same lock, so a caller still holding an earlier snapshot keeps a consistent set. The accessors
 * at the end work on whatever Host they are given and repeat the defaults for an empty function,
 * so a hand-built Host may leave those members unset.
 */
#include "db/user_db/host.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "core/thread_name.h"
#include "speaker/microphone/types.h"

namespace db::user_db::host {
namespace {

// The pool names its threads "<prefix>-<index>" with this default prefix.
constexpr std::string_view blocking_thread_prefix = "blocking-";

Result<std::string> nobody_signed_in() { return error("Unauthorized"); }

std::optional<std::string> no_stored_key(std::string_view /*uid*/) { return std::nullopt; }

boost::asio::awaitable<Result<std::string>> fetch_not_signed_in(std::string /*uid*/,
                                                                KeyFetch /*mode*/) {
  co_return error("Not logged in");
}

void no_spool(const Host& /*host*/, const std::filesystem::path& /*db_path*/,
              const std::string& /*uid*/, platform::sqlite::Connection& /*connection*/) {}

struct Registry {
  std::mutex mutex;
  std::shared_ptr<const Host> snapshot;         // guarded by mutex; rebuilt by every setter
  SignedInSource signed_in = nobody_signed_in;  // guarded by mutex
  StoredKeySource stored_key = no_stored_key;   // guarded by mutex
  KeyFetcher fetch_key = fetch_not_signed_in;   // guarded by mutex
  SpoolMerge merge_spool = no_spool;            // guarded by mutex
};

Registry& registry() {
  static auto* cell = new Registry;  // never destroyed: workers may open during exit
  return *cell;
}

std::filesystem::path system_temp_dir() {
  std::error_code ec;
  // The error_code overload reports a failure instead of throwing, and a failure gives /tmp.
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

// Called with the registry's mutex held.
void rebuild(Registry& r) {
  // A new Host is built instead of changing the current one, because callers read their snapshot
  // without the lock. The env, clock, runtime and persistence_log members keep the defaults of
  // Host.
  auto host = std::make_shared<Host>();
  host->dev_build = speaker::microphone::types::dev_build();
  host->temp_dir = system_temp_dir();
  host->signed_in_uid = r.signed_in;
  host->stored_key = r.stored_key;
  host->fetch_key = r.fetch_key;
  host->may_wait_for_runtime = on_blocking_worker;
  host->merge_spool = r.merge_spool;
  r.snapshot = std::move(host);
}

// V is deduced from all three arguments, so callers wrap the default in the member's exact
// function type. An empty value selects the fallback, which lets a caller undo a registration by
// passing an empty function.
template <class V>
void replace(V Registry::*field, V value, V fallback) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.*field = value ? std::move(value) : std::move(fallback);
  rebuild(r);
}

}  // namespace

std::shared_ptr<const Host> process_host() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Null only until the first setter or the first call here.
  if (r.snapshot == nullptr) rebuild(r);
  return r.snapshot;
}

void set_signed_in_source(SignedInSource source) {
  replace(&Registry::signed_in, std::move(source), SignedInSource(nobody_signed_in));
}

void set_stored_key_source(StoredKeySource source) {
  replace(&Registry::stored_key, std::move(source), StoredKeySource(no_stored_key));
}

void set_key_fetcher(KeyFetcher fetcher) {
  replace(&Registry::fetch_key, std::move(fetcher), KeyFetcher(fetch_not_signed_in));
}

void set_spool_merge(SpoolMerge merge) {
  replace(&Registry::merge_spool, std::move(merge), SpoolMerge(no_spool));
}

// Judged by the thread's name alone, so the prefix must match the one the pool gives its workers.
bool on_blocking_worker() {
  return core::thread_name::current().starts_with(blocking_thread_prefix);
}

Result<std::string> signed_in_uid(const Host& host) {
  return host.signed_in_uid ? host.signed_in_uid() : nobody_signed_in();
}

std::optional<std::string> stored_key(const Host& host, std::string_view uid) {
  return host.stored_key ? host.stored_key(uid) : std::nullopt;
}

// An empty function answers false, so a Host that says nothing about its threads does not let them
// wait.
bool may_wait_for_runtime(const Host& host) {
  return host.may_wait_for_runtime && host.may_wait_for_runtime();
}

KeyFetcher key_fetcher(const Host& host) {
  return host.fetch_key ? host.fetch_key : KeyFetcher(fetch_not_signed_in);
}

}  // namespace db::user_db::host
