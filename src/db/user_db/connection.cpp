#include "db/user_db/connection.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>
#include <mutex>

#include "core/async_failure.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "core/file_modes.h"
#include "core/runtime.h"
#include "db/user_db/detail/encrypt.h"
#include "db/user_db/detail/keys.h"
#include "db/user_db/encryption.h"
#include "db/user_db/plog.h"
#include "db/user_db/text_index.h"
#include "logging/logging.h"

namespace db::user_db::connection {
namespace {

namespace sqlite = platform::sqlite;
using std::chrono::milliseconds;

constexpr auto keychain_pause = milliseconds(120);
constexpr int keychain_asks = 3;
// The first few cache hits are logged; after that they would only flood the log.
constexpr std::uint32_t logged_hits = 5;
// How SQLite's texts for a file it cannot open begin ("unable to open database
// file", and "unable to open database: <path>" from ATTACH); every other failure
// of a keyed open means the key did not open the file.
constexpr std::string_view cannot_open_prefix = "unable to open database";
// Only SQLCipher's answer to a page it cannot decrypt means a wrong key; a
// damaged file ("database disk image is malformed"), a lock held elsewhere or an
// I/O error is no reason to doubt the key or to ask the back end for another.
constexpr std::string_view not_a_database_text = "file is not a database";
constexpr std::string_view key_check_sql = "SELECT count(*) FROM sqlite_master";

constexpr std::string_view sign_in_to_provision =
    "Local DB encryption key unavailable (sign in to provision it)";

// ---- Last opened user ----------------------------------------------------------

struct LastUid {
  std::mutex mutex;
  std::optional<std::string> uid;  // guarded by mutex
};

LastUid& last_uid() {
  static auto* cell = new LastUid;  // never destroyed: detached threads may read it at exit
  return *cell;
}

// ---- Helpers ---------------------------------------------------------------------

std::int64_t whole_ms(core::clock::MonoTime from, core::clock::MonoTime to) {
  return std::chrono::duration_cast<milliseconds>(to - from).count();
}

plog::PersistenceLog& log_of(const host::Host& host) {
  return host.persistence_log != nullptr ? *host.persistence_log : plog::process_log();
}

// ---- Key fetch on the runtime ------------------------------------------------------

// What the fetch task hands back; its own failure to finish (cancelled, thrown)
// arrives beside it as the join's error.
struct FetchAnswer {
  Result<std::string> key;
};

boost::asio::awaitable<FetchAnswer> resolve_db_key_sourced(host::KeyFetcher fetch, std::string uid,
                                                           host::KeyFetch mode) {
  auto pending = fetch(std::move(uid), mode);
  Result<std::string> key = co_await std::move(pending);
  FetchAnswer answer{std::move(key)};
  co_return answer;
}

// Blocks the calling thread on the fetch task. The caller has checked that it may.
Result<std::string> fetch_from_backend(const host::Host& host, std::string_view uid,
                                       host::KeyFetch mode) {
  core::async::Runtime& runtime = host.runtime != nullptr ? *host.runtime : core::async::runtime();
  auto task = resolve_db_key_sourced(host::key_fetcher(host), std::string(uid), mode);
  auto handle = runtime.spawn(std::move(task));
  Result<FetchAnswer> answer = handle.wait();
  if (!answer.has_value()) {
    return error(
        "Local DB encryption key unavailable (key-fetch channel closed: " + answer.error() + ")");
  }
  if (!answer->key.has_value()) {
    return error("Local DB encryption key unavailable (backend re-fetch failed: " +
                 answer->key.error() + ")");
  }
  if (answer->key->empty()) return error(std::string(sign_in_to_provision));
  return std::move(*answer->key);
}

std::optional<std::string> stored_key_with_retries(const host::Host& host, std::string_view uid) {
  for (int ask = 1; ask <= keychain_asks; ++ask) {
    if (ask > 1) host.clock->sleep_for(keychain_pause);
    std::optional<std::string> key = host::stored_key(host, uid);
    if (key.has_value() && !key->empty()) return key;
  }
  return std::nullopt;
}

// ---- Keyed open --------------------------------------------------------------------

struct OpenFailure {
  bool key_refused = false;  // false: the file itself could not be opened
  std::string text;          // the library's text
  // SQLCipher could not decrypt the file with the key ("file is not a
  // database"): the one failure that says the key is wrong.
  bool wrong_key() const {
    return key_refused && text.find(not_a_database_text) != std::string::npos;
  }
};

std::string failure_text(const OpenFailure& failure) {
  return (failure.key_refused ? "apply brisvale.db key failed: " : "open db failed: ") +
         failure.text;
}

OpenFailure classify(std::string text) {
  const bool refused = !text.starts_with(cannot_open_prefix);
  return {refused, std::move(text)};
}

// Creates a new database file keyed with `key`. The file is what SQLCipher makes
// of `key` as its passphrase (a random 16-byte salt in its first bytes, the page
// key PBKDF2-HMAC-SHA512 of the passphrase and that salt), so it opens under the
// passphrase as well as under the raw key. The salt is drawn and the key derived
// here, once, and given to SQLCipher as a raw key with an explicit salt; the
// derived key is cached for the open that follows, which would otherwise derive
// it a second time (a derivation costs about 0.4 s). The file is attached to a
// scratch connection and its first page written, which stores the salt.
std::expected<void, OpenFailure> create_keyed_file(const std::filesystem::path& path,
                                                   std::string_view key) {
  auto drawn = core::crypto::random_bytes(detail::salt_bytes);
  if (!drawn.has_value())
    return std::unexpected(OpenFailure{false, "draw a salt: " + drawn.error()});
  detail::Salt salt{};
  std::copy(drawn->begin(), drawn->end(), salt.begin());
  auto raw = detail::derive(key, salt);
  if (!raw.has_value()) return std::unexpected(OpenFailure{true, "derive raw key: " + raw.error()});
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, core::private_file_mode);
  if (fd >= 0) ::close(fd);
  auto scratch = sqlite::Connection::open(":memory:");
  if (!scratch.has_value()) {
    explicit_bzero(raw->data(), raw->size());
    return std::unexpected(OpenFailure{false, scratch.error()});
  }
  // SQLCipher's notation for a raw key with its salt: x'<64 hex digits of the
  // key><32 of the salt>'.
  std::string key_text =
      "x'" + core::encoding::hex_encode(*raw) + core::encoding::hex_encode(salt) + "'";
  std::string attach = "ATTACH DATABASE " + detail::sql_literal(path.string()) + " AS enc KEY " +
                       detail::sql_literal(key_text) + ";";
  explicit_bzero(key_text.data(), key_text.size());
  Status attached = scratch->exec(attach);
  explicit_bzero(attach.data(), attach.size());
  const auto written = [&]() -> std::expected<void, OpenFailure> {
    if (!attached.has_value()) return std::unexpected(classify(attached.error()));
    if (auto stored = scratch->exec("PRAGMA enc.user_version = 0;"); !stored.has_value()) {
      return std::unexpected(classify(stored.error()));
    }
    if (auto detached = scratch->exec("DETACH DATABASE enc;"); !detached.has_value()) {
      return std::unexpected(classify(detached.error()));
    }
    return {};
  }();
  if (written.has_value()) detail::remember_raw_key(path, salt, key, *raw);
  explicit_bzero(raw->data(), raw->size());
  return written;
}

std::expected<sqlite::Connection, OpenFailure> open_keyed_file(
    const std::filesystem::path& path, std::string_view key,
    sqlite::Confinement confinement = sqlite::Confinement::library) {
  detail::Header header = detail::read_header(path);
  if (header.start == detail::FileStart::plain) {
    // What SQLCipher answers when a plain file is read under a key.
    return std::unexpected(OpenFailure{true, "file is not a database"});
  }
  if (header.start == detail::FileStart::absent) {
    if (auto created = create_keyed_file(path, key); !created.has_value()) {
      return std::unexpected(std::move(created).error());
    }
    header = detail::read_header(path);
    if (header.start != detail::FileStart::salted) {
      return std::unexpected(OpenFailure{true, "file is not a database"});
    }
  }
  auto raw = detail::cached_raw_key(path, header.salt, key);
  if (!raw.has_value()) return std::unexpected(OpenFailure{true, "derive raw key: " + raw.error()});
  sqlite::Options options;
  options.mode = sqlite::OpenMode::open_existing;
  options.confinement = confinement;
  options.key = *raw;
  explicit_bzero(raw->data(), raw->size());
  auto db = sqlite::Connection::open(path, options);
  explicit_bzero(options.key->data(), options.key->size());
  if (!db.has_value()) {
    OpenFailure failure = classify(std::move(db).error());
    if (failure.wrong_key()) detail::forget_raw_key();
    return std::unexpected(std::move(failure));
  }
  return std::move(*db);
}

Status check_key(sqlite::Connection& db) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement check, db.prepare(key_check_sql));
  BV_TRY(check.step());
  return {};
}

std::atomic<bool>& cipher_settings_logged() {
  static std::atomic<bool> flag{false};
  return flag;
}

// ---- Full open ----------------------------------------------------------------------

struct Stages {
  std::int64_t key_load_ms = 0;
  std::int64_t migration_check_ms = 0;
  std::int64_t open_and_key_ms = 0;
  std::int64_t kdf_first_read_ms = 0;
  std::int64_t run_migrations_ms = 0;
};

// A key from the session cache or the stored copy that does not open the file
// may be stale (stored for an earlier key of the account): the back end's key,
// when the caller may wait for it and it differs from the one tried. Runs with no
// lock held: the fetch can take as long as a request to the back end.
std::optional<std::string> refetched_key(const host::Host& host, std::string_view uid,
                                         const ResolvedKey& tried) {
  if (tried.source == KeySource::backend || !host::may_wait_for_runtime(host)) return std::nullopt;
  auto fetched = fetch_from_backend(host, uid, host::KeyFetch::backend_only);
  if (!fetched.has_value()) {
    logging::write("[DbOpen] key re-fetch failed: {}", fetched.error());
    return std::nullopt;
  }
  if (*fetched == tried.key) return std::nullopt;
  return std::move(*fetched);
}

void log_cipher_settings(sqlite::Connection& db) {
  if (cipher_settings_logged().exchange(true) || !logging::enabled()) return;
  logging::write("[DbOpen] cipher_settings kdf_iter={} page_size={} memory_security={} version={}",
                 pragma_text(db, "kdf_iter"), pragma_text(db, "cipher_page_size"),
                 pragma_text(db, "cipher_memory_security"), pragma_text(db, "cipher_version"));
}

Result<OpenDb> open_steps(const host::Host& host) {
  const core::clock::Clock& clock = *host.clock;
  const core::clock::MonoTime start = clock.monotonic_now();
  if (auto injected = encryption::dev_injected_open_failure(host)) {
    return error("Unauthorized (injected " + *injected + ")");
  }
  BV_ASSIGN_OR_RETURN(std::string uid, encryption::require_logged_in_with_retry(host));
  // Checked before the uid is remembered: the spool builds paths from it too.
  BV_TRY(encryption::validate_uid(uid));
  remember_uid(uid);
  BV_ASSIGN_OR_RETURN(std::filesystem::path path, encryption::user_brisvale_db_path(host, uid));
  BV_ASSIGN_OR_RETURN(ResolvedKey key, key_for(host, uid));

  Stages stages;
  stages.key_load_ms = whole_ms(start, clock.monotonic_now());
  if (key.source != KeySource::session) {
    log_of(host).event("db_key_resolved", "info", uid, key_source_label(key.source),
                       fmt::format("ms={}", stages.key_load_ms));
  }

  // Encryption, creation and migrations of one file never overlap in this process.
  auto file_lock = detail::lock_database_path(path);
  core::clock::MonoTime mark = clock.monotonic_now();
  BV_TRY(detail::encrypt_if_plain(path, key.key));
  stages.migration_check_ms = whole_ms(mark, clock.monotonic_now());

  mark = clock.monotonic_now();
  auto opened = open_keyed_file(path, key.key);
  if (!opened.has_value() && opened.error().wrong_key()) {
    detail::forget_session_key();
    // The file lock is not held across the fetch: opens of this file would all
    // wait for the back end behind it.
    file_lock.unlock();
    const core::clock::MonoTime fetch_start = clock.monotonic_now();
    std::optional<std::string> fetched = refetched_key(host, uid, key);
    file_lock.lock();
    if (fetched.has_value()) {
      auto retried = open_keyed_file(path, *fetched);
      if (retried.has_value()) {
        detail::remember_session_key(uid, std::move(*fetched));
        log_of(host).event("db_key_resolved", "info", uid, key_source_label(KeySource::backend),
                           fmt::format("ms={}", whole_ms(fetch_start, clock.monotonic_now())));
        opened = std::move(retried);
      }
    }
  }
  if (!opened.has_value()) return error(failure_text(opened.error()));
  sqlite::Connection db = std::move(*opened);
  stages.open_and_key_ms = whole_ms(mark, clock.monotonic_now());

  mark = clock.monotonic_now();
  if (auto checked = check_key(db); !checked.has_value()) {
    if (classify(checked.error()).wrong_key()) detail::forget_session_key();
    return error("apply brisvale.db key failed: " + checked.error());
  }
  stages.kdf_first_read_ms = whole_ms(mark, clock.monotonic_now());
  log_cipher_settings(db);
  // Write-ahead logging: a long read (the SQL tool may run one for seconds)
  // never holds back a write, so a transcript line is never lost to a read that
  // outlasts the busy timeout. The mode stays with the file; a failure leaves
  // the rollback journal and the open goes on.
  if (Status wal = db.exec("PRAGMA journal_mode = WAL;"); !wal.has_value()) {
    logging::write("[DbOpen] journal_mode=WAL refused: {}", wal.error());
  }

  mark = clock.monotonic_now();
  BV_TRY(encryption::run_migrations(db));
  stages.run_migrations_ms = whole_ms(mark, clock.monotonic_now());
  // A failed check leaves the index as it was: the search still answers, from
  // the rows it finds, and the next open checks again.
  if (Result<text_index::Check> checked = text_index::check_at_open(db); !checked.has_value()) {
    logging::write("[DbOpen] text index check failed: {}", checked.error());
  } else if (*checked == text_index::Check::rebuilt) {
    logging::write("[DbOpen] text index rebuilt for a new schema version");
  }
  file_lock.unlock();

  logging::write(
      "[DbOpen] source=fresh key_load_ms={} migration_check_ms={} open_and_key_ms={} "
      "kdf_first_read_ms={} run_migrations_ms={} total_ms={}",
      stages.key_load_ms, stages.migration_check_ms, stages.open_and_key_ms,
      stages.kdf_first_read_ms, stages.run_migrations_ms, whole_ms(start, clock.monotonic_now()));

  if (host.merge_spool) host.merge_spool(host, path, uid, db);
  return OpenDb{std::move(path), std::move(db)};
}

// ---- Read cache -------------------------------------------------------------------

struct ReadCache {
  std::mutex mutex;                        // held while a reader runs
  std::optional<std::string> key;          // guarded by mutex: "<uid>|<path>" or "<uid>"
  std::optional<sqlite::Connection> conn;  // guarded by mutex
};

ReadCache& read_cache() {
  static auto* cell = new ReadCache;
  return *cell;
}

std::atomic<std::uint32_t> hit_logs{0};

// Whether this thread is inside a reader: a reader calling back into the cache
// would wait on its own lock forever.
thread_local bool inside_reader = false;

Status run_reader(const Reader& reader, sqlite::Connection& db) {
  assert(!inside_reader && "a reader must not call back into the read cache");
  inside_reader = true;
  Status result;
  try {
    result = reader(db);
  } catch (...) {
    result = error(core::async::describe_failure(std::current_exception()));
  }
  inside_reader = false;
  return result;
}

}  // namespace

// ---- Last opened user ----------------------------------------------------------

void remember_uid(std::string_view uid) {
  LastUid& cell = last_uid();
  std::string copy(uid);
  std::lock_guard lock(cell.mutex);
  cell.uid = std::move(copy);
}

std::optional<std::string> last_session_uid() {
  LastUid& cell = last_uid();
  std::lock_guard lock(cell.mutex);
  return cell.uid;
}

// ---- Keys -----------------------------------------------------------------------------

std::string_view key_source_label(KeySource source) {
  switch (source) {
    case KeySource::session:
      return "session";
    case KeySource::keychain:
      return "keychain";
    case KeySource::backend:
      return "backend";
  }
  return "session";
}

Result<ResolvedKey> key_for(const host::Host& host, std::string_view uid) {
  if (auto cached = detail::session_key(uid))
    return ResolvedKey{std::move(*cached), KeySource::session};
  ResolvedKey resolved;
  if (auto stored = stored_key_with_retries(host, uid)) {
    resolved = ResolvedKey{std::move(*stored), KeySource::keychain};
  } else {
    if (!host::may_wait_for_runtime(host)) return error(std::string(sign_in_to_provision));
    BV_ASSIGN_OR_RETURN(std::string fetched,
                        fetch_from_backend(host, uid, host::KeyFetch::stored_first));
    resolved = ResolvedKey{std::move(fetched), KeySource::backend};
  }
  detail::remember_session_key(uid, resolved.key);
  return resolved;
}

Result<sqlite::RawKey> derive_raw_key(std::string_view key,
                                      std::span<const std::uint8_t, salt_bytes> salt) {
  detail::Salt copy{};
  std::copy(salt.begin(), salt.end(), copy.begin());
  return detail::derive(key, copy);
}

std::uint64_t raw_key_derivations() { return detail::derivation_count(); }

void set_kdf_iterations_for_tests(std::uint32_t iterations) {
  detail::set_kdf_iterations(iterations);
}

// ---- Opening ----------------------------------------------------------------------------

Result<sqlite::Connection> open_keyed(const std::filesystem::path& path, std::string_view key,
                                      sqlite::Confinement confinement) {
  auto db = open_keyed_file(path, key, confinement);
  if (!db.has_value()) return error(failure_text(db.error()));
  return std::move(*db);
}

std::string pragma_text(sqlite::Connection& connection, std::string_view name) {
  auto statement = connection.prepare("PRAGMA " + std::string(name));
  if (!statement.has_value()) return "err(" + statement.error() + ")";
  auto step = statement->step();
  if (!step.has_value()) return "err(" + step.error() + ")";
  if (*step != sqlite::Step::row) return "err(no row)";
  switch (statement->column_type(0)) {
    case sqlite::ColumnType::null:
      return "Null";
    case sqlite::ColumnType::integer:
      return fmt::format("Integer({})", statement->column_int64(0));
    case sqlite::ColumnType::real: {
      std::string number = fmt::format("{}", statement->column_double(0));
      if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
      return "Real(" + number + ")";
    }
    case sqlite::ColumnType::text:
      return "Text(\"" + statement->column_text(0) + "\")";
    case sqlite::ColumnType::blob:
      return fmt::format("Blob([{}])", fmt::join(statement->column_blob(0), ", "));
  }
  return "Null";
}

Result<OpenDb> prepare_and_open(const host::Host& host) {
  Result<OpenDb> opened = open_steps(host);
  if (!opened.has_value()) {
    const std::string uid = last_session_uid().value_or("");
    log_of(host).event("db_open_failed", plog::error_class(opened.error()), uid, "-",
                       opened.error());
  }
  return opened;
}

Result<OpenDb> prepare_and_open() { return prepare_and_open(*host::process_host()); }

Result<EnsuredDb> ensure_brisvale_db(const host::Host& host) {
  BV_ASSIGN_OR_RETURN(std::string uid, encryption::require_logged_in_with_retry(host));
  BV_ASSIGN_OR_RETURN(OpenDb db, prepare_and_open(host));
  return EnsuredDb{std::move(db.path), fmt::format("sqlite:profiles/{}/brisvale.db", uid)};
}

Status check_writable(const host::Host& host) {
  auto db = prepare_and_open(host);
  if (!db.has_value()) return error("The local database could not be opened: " + db.error());
  Status probe;
  {
    auto tx = db->connection.begin(sqlite::TransactionKind::immediate);
    probe = tx.has_value() ? tx->rollback() : Status(std::unexpected(tx.error()));
  }
  if (probe.has_value()) return {};
  const std::string uid = last_session_uid().value_or("");
  log_of(host).event("db_not_writable", plog::error_class(probe.error()), uid, "-", probe.error());
  return error("The local database cannot be written to: " + probe.error());
}

// ---- The cached read connection -------------------------------------------------------

Status with_user_read_conn_status(const host::Host& host, const Reader& reader) {
  BV_ASSIGN_OR_RETURN(std::string uid, host::signed_in_uid(host));
  std::string cache_key = uid;
  if (auto path = encryption::user_brisvale_db_path(host, uid)) {
    cache_key += "|" + path->string();
  }

  ReadCache& cache = read_cache();
  std::unique_lock lock(cache.mutex);
  if (cache.conn.has_value() && cache.key == cache_key) {
    if (hit_logs.fetch_add(1) < logged_hits) logging::write("[DbOpen] source=cache_hit");
  } else {
    auto opened = prepare_and_open(host);
    if (!opened.has_value()) {
      // The cache stays as it was; this read gets a connection of its own.
      lock.unlock();
      BV_ASSIGN_OR_RETURN(OpenDb second, prepare_and_open(host));
      return run_reader(reader, second.connection);
    }
    cache.conn.reset();
    cache.conn.emplace(std::move(opened->connection));
    cache.key = std::move(cache_key);
  }

  Status result = run_reader(reader, *cache.conn);
  if (!result.has_value() || cache.conn->is_broken()) {
    // The reader may have left a statement or transaction open: start afresh.
    cache.conn.reset();
    cache.key.reset();
  }
  return result;
}

void invalidate_user_read_conn() {
  ReadCache& cache = read_cache();
  std::lock_guard lock(cache.mutex);
  cache.conn.reset();
  cache.key.reset();
  detail::forget_session_key();
  detail::forget_raw_key();
}

Status warm_user_read_conn(const host::Host& host) {
  const core::clock::MonoTime start = host.clock->monotonic_now();
  Status warmed = with_user_read_conn_status(
      host, [](sqlite::Connection& /*connection*/) -> Status { return {}; });
  logging::write("[DbWarm] duration_ms={} ok={}", whole_ms(start, host.clock->monotonic_now()),
                 warmed.has_value());
  return warmed;
}

}  // namespace db::user_db::connection
