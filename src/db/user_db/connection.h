// Keyed connections to the signed-in user's encrypted database: the one way the
// application reaches that file.
//
//   prepare_and_open   a fresh connection for each write: finds the user and the
//                      file, resolves the key (session cache, stored copy, back
//                      end), encrypts a leftover plain file once, opens and keys
//                      the file (with the raw key derived from the file's salt,
//                      cached per file), migrates the schema and merges the spool
//                      of unsaved meetings. The caller owns the connection.
//   with_user_read_conn  runs a reader on the one cached read connection, one
//                      reader at a time.
//
// It also keeps the process's memory of the last user whose database was
// opened: the uid of the most recent open that got past the sign-in check. It is
// never cleared while the process runs, not even at sign-out, so logs written
// after a sign-out still carry the previous user. The persistence log's writers,
// the spool and the slow-call records read it.
//
// Threads and blocking: remember_uid, last_session_uid, invalidate_user_read_conn
// and pragma_text may be called anywhere. Everything else blocks for file I/O, a
// possible key derivation (a few hundred milliseconds), pauses between sign-in
// retries and a possible back-end key fetch, so it runs on blocking-pool workers
// only; the fetch happens only on a thread the host allows to wait for the
// runtime. A connection is used by one thread at a time.
//
// Locks, in the order they may be taken: the read connection's lock, then the
// key caches and the database path's lock (both taken inside an open); a reader
// must never call back into the read cache or invalidate it.
//
// Failure: the error texts are the ones users and the persistence log see; every
// failed open is also written to the persistence log as "db_open_failed".
//
//   BV_ASSIGN_OR_RETURN(auto db, db::user_db::connection::prepare_and_open());
//   auto titles = db::user_db::connection::with_user_read_conn(
//       *db::user_db::host::process_host(),
//       [](platform::sqlite::Connection& c) -> Result<std::vector<std::string>> { ... });
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::connection {

// --- The last opened user ------------------------------------------------------

// Records `uid` as the last opened user, replacing the previous one.
void remember_uid(std::string_view uid);

// A copy of the last opened user's uid, or nothing when no open has got past the
// sign-in check since the process started.
std::optional<std::string> last_session_uid();

// --- Keys ------------------------------------------------------------------------

// Where key_for found the key.
enum class KeySource { session, keychain, backend };
// "session", "keychain" or "backend".
std::string_view key_source_label(KeySource source);

struct ResolvedKey {
  std::string key;  // the user's database key, a secret: never logged
  KeySource source = KeySource::session;
};

// The database key of `uid`: the session cache when it holds that user's key,
// else the stored copy (asked up to three times 120 ms apart), else the back end
// (only on a thread the host lets wait for the runtime). A stored or fetched key
// becomes the session cache's one entry. Errors begin "Local DB encryption key
// unavailable (".
Result<ResolvedKey> key_for(const host::Host& host, std::string_view uid);

inline constexpr std::size_t salt_bytes = 16;
// SQLCipher's raw key for a passphrase: PBKDF2-HMAC-SHA512 over the key's bytes
// and the file's 16-byte salt, 256000 iterations, 32 bytes.
Result<platform::sqlite::RawKey> derive_raw_key(std::string_view key,
                                                std::span<const std::uint8_t, salt_bytes> salt);
// How many raw keys this process has derived (for tests and diagnostics).
std::uint64_t raw_key_derivations();

// Tests only: the PBKDF2 iteration count of the raw keys this process derives from
// now on (256000, SQLCipher's, until set). A file keyed under another count opens
// only in a process that uses that count, and not under its passphrase in SQLCipher:
// test programs whose cases each create a database of their own lower it to spare
// each case the 0.4 s derivation (tests/support/fast_kdf.cpp).
void set_kdf_iterations_for_tests(std::uint32_t iterations);

// --- Opening ------------------------------------------------------------------

// Opens `path` keyed under `key`: an existing encrypted file with the raw key
// derived from its salt (cached per path, salt and key; the entry is dropped when
// the key fails), a missing or empty one created 0600 under `key` as SQLCipher's
// passphrase, so that it gets a fresh random salt. Foreign keys are on and the
// busy timeout is 5 s. Errors: "open db failed: {}" when the file cannot be
// opened, "apply brisvale.db key failed: {}" when the key does not open it (a
// plain file included). `confinement` says what keeps the connection to one
// thread at a time (platform/sqlite/sqlite.h).
Result<platform::sqlite::Connection> open_keyed(
    const std::filesystem::path& path, std::string_view key,
    platform::sqlite::Confinement confinement = platform::sqlite::Confinement::library);

// The pragma's first value with its storage class, for logs: Integer(4096),
// Real(1.5), Text("4.5.5 community"), Blob([1, 2]), Null, or "err(<text>)".
std::string pragma_text(platform::sqlite::Connection& connection, std::string_view name);

struct OpenDb {
  std::filesystem::path path;
  platform::sqlite::Connection connection;
};

// The signed-in user's database, keyed, migrated and with the spool merged.
// Errors: "Unauthorized (injected {})" (development builds), the sign-in check's
// text, "invalid user id", the path texts, the key texts, the encryption's texts,
// "open db failed: {}", "apply brisvale.db key failed: {}" and the migration
// texts. When a key from the session cache or the stored copy does not open the
// file, the key is fetched from the back end once more and the open retried with
// it, so a stale stored key never locks the user out.
Result<OpenDb> prepare_and_open(const host::Host& host);
Result<OpenDb> prepare_and_open();

struct EnsuredDb {
  std::filesystem::path path;
  // "sqlite:profiles/<uid>/brisvale.db", built from the uid alone.
  std::string connection_string;
};

// The body of `ensure_user_brisvale_db`: opens (creating and migrating) the
// user's database and closes it again.
Result<EnsuredDb> ensure_brisvale_db(const host::Host& host);

// The body of `db_check_writable`: opens the database and takes and gives back
// its write lock. Errors: "The local database could not be opened: {}", "The
// local database cannot be written to: {}" (also written to the persistence log
// as "db_not_writable").
Status check_writable(const host::Host& host);

// --- The cached read connection ---------------------------------------------------

// A function run on the read connection; returning an error (or throwing) drops
// the connection, so the next reader starts from a fresh one.
using Reader = std::function<Status(platform::sqlite::Connection& connection)>;

// Runs `reader` on the read connection of the signed-in user (one sign-in ask),
// opening it with prepare_and_open() when the cache holds none for this user and
// path. When that open fails the cache is left as it was and the reader runs on
// a second, uncached open; when that fails too its error is returned.
Status with_user_read_conn_status(const host::Host& host, const Reader& reader);

// The same for a reader that returns a Result<T> (or Status): its own result, or
// the cache's failure.
template <class F>
auto with_user_read_conn(const host::Host& host, F&& reader)
    -> std::invoke_result_t<F&, platform::sqlite::Connection&> {
  using R = std::invoke_result_t<F&, platform::sqlite::Connection&>;
  std::optional<R> out;
  Status status = with_user_read_conn_status(host, [&](platform::sqlite::Connection& c) -> Status {
    out.emplace(reader(c));
    if (out->has_value()) return {};
    return std::unexpected(out->error());
  });
  if (out.has_value()) return std::move(*out);
  return std::unexpected(std::move(status).error());
}

// Drops the read connection and empties the session-key and derived-key caches
// (sign-out, forced logout).
void invalidate_user_read_conn();

// The body of `warm_user_read_conn`: opens the read connection ahead of the first
// read. Logs "[DbWarm] duration_ms={} ok={}".
Status warm_user_read_conn(const host::Host& host);

}  // namespace db::user_db::connection
