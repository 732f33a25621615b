// What the user database core needs from the rest of the application, gathered
// in one value so that every open can be run against fakes: the environment (the
// XDG folders and the development profile root), the clock (retry pauses, stage
// timings), the signed-in user, the stored copy of the user's database key, the
// back-end key fetch, the runtime that fetch runs on, the persistence log and the
// spool merge that follows every successful open.
//
// The sign-in module provides the user, the stored key and the fetch, and the
// spool module the merge; each registers its function once at start-up with the
// setters below. Until then the user source answers "Unauthorized", there is no
// stored key, the fetch answers "Not logged in" and no spool is merged.
//
// Threads: the setters and process_host() may be called from any thread; a Host
// is an immutable snapshot, so a registration made later reaches only the hosts
// taken after it. The functions a Host holds may be called from any worker and
// must not call back into the database core.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"

namespace core::async {
class Runtime;
}  // namespace core::async

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace db::user_db::plog {
class PersistenceLog;
}  // namespace db::user_db::plog

namespace db::user_db::host {

// Which copies of the database key the back-end fetch may answer with.
enum class KeyFetch {
  stored_first,  // the stored copy when there is one, else the back end
  backend_only,  // the back end, even when a copy is stored (the copy failed to open the file)
};

struct Host;

// The signed-in user's id, or the sign-in check's error text ("Unauthorized").
using SignedInSource = std::function<Result<std::string>()>;
// The stored copy of `uid`'s database key; nothing when it is missing, empty,
// unreadable or stored for another user.
using StoredKeySource = std::function<std::optional<std::string>(std::string_view uid)>;
// The back end's database key for `uid`, or the fetch error's display text
// ("Not logged in", "Unauthenticated: ...", "Network: ...", "Storage: ...").
// A key fetched from the back end is also stored for the next time.
using KeyFetcher =
    std::function<boost::asio::awaitable<Result<std::string>>(std::string uid, KeyFetch mode)>;
// Folds the spool of unsaved meetings into a freshly opened database. Its outcome
// never changes the open's result.
using SpoolMerge =
    std::function<void(const Host& host, const std::filesystem::path& db_path,
                       const std::string& uid, platform::sqlite::Connection& connection)>;

struct Host {
  // XDG folders and BRISVALE_PROFILE_ROOT. Must outlive the host.
  const core::env::Env* env = &core::env::system_env();
  // Pauses between retries and stage timings. Must outlive the host.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Whether development switches (profile root, injected open failure) count.
  bool dev_build = false;
  // The system temporary folder, which holds the development harness folder.
  std::filesystem::path temp_dir;
  SignedInSource signed_in_uid;
  StoredKeySource stored_key;
  KeyFetcher fetch_key;
  // Whether the calling thread may block on a task of the runtime (the back-end
  // fetch). Blocking-pool workers may; the main loop and runtime threads may not.
  std::function<bool()> may_wait_for_runtime;
  // Where the fetch runs; null: the process-wide runtime.
  core::async::Runtime* runtime = nullptr;
  // Where open failures and key events are written; null: the process-wide log.
  plog::PersistenceLog* persistence_log = nullptr;
  SpoolMerge merge_spool;
};

// A snapshot of the process: the real environment, clock and temporary folder,
// this build's development-build answer, the registered functions (or their
// defaults), blocking-pool workers as the threads that may wait.
std::shared_ptr<const Host> process_host();

void set_signed_in_source(SignedInSource source);
void set_stored_key_source(StoredKeySource source);
void set_key_fetcher(KeyFetcher fetcher);
void set_spool_merge(SpoolMerge merge);

// Whether the calling thread is a worker of the process-wide blocking pool.
bool on_blocking_worker();

// Calls of a host's functions; an empty function acts as its default above
// ("Unauthorized", no stored key, no waiting, "Not logged in").
Result<std::string> signed_in_uid(const Host& host);
std::optional<std::string> stored_key(const Host& host, std::string_view uid);
bool may_wait_for_runtime(const Host& host);
KeyFetcher key_fetcher(const Host& host);

}  // namespace db::user_db::host
