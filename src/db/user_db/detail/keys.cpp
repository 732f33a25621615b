/*
 * Finds out how a database file starts, turns a database key and the file's salt into the raw key,
 * and keeps results for the process. cached_raw_key() answers from a single derived entry or calls
 * derive() while holding that entry's mutex; remember_raw_key() fills the same entry from outside.
 * The session key sits in a second one-entry cell under its own mutex. lock_database_path() hands
 * out one mutex per normalized path, the same form of path that the derived cache compares.
 */
#include "db/user_db/detail/keys.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "core/crypto.h"
#include "core/file_stream.h"

namespace db::user_db::detail {
namespace {

// The explicit length keeps the closing NUL: 15 visible characters plus the NUL make 16 bytes.
// Without it the view would end at 15 and never equal the 16 bytes read.
constexpr std::string_view plain_header{"SQLite format 3\0", salt_bytes};

// Paths as the caches and locks compare them.
std::string path_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // Works on the text alone: "/a/./b/../x.db" becomes "/a/x.db", but symbolic links are not
  // resolved.
  return absolute.lexically_normal().string();
}

struct DerivedKey {
  std::string path;  // path_key() of the database file
  Salt salt{};
  std::uint32_t iterations = 0;             // the count it was derived with
  core::crypto::Sha256Digest key_digest{};  // which database key it was derived from
  platform::sqlite::RawKey raw{};
};

struct DerivedCell {
  std::mutex mutex;                 // held across a derivation
  std::optional<DerivedKey> entry;  // guarded by mutex
};

DerivedCell& derived_cell() {
  static auto* cell = new DerivedCell;  // never destroyed: workers may open during exit
  return *cell;
}

// Call with the cell's mutex held. The bytes are zeroed first because reset() alone would leave
// them in memory.
void wipe(std::optional<DerivedKey>& entry) {
  if (entry.has_value()) explicit_bzero(entry->raw.data(), entry->raw.size());
  entry.reset();
}

struct SessionKey {
  std::string uid;
  std::string key;
};

struct SessionCell {
  std::mutex mutex;
  std::optional<SessionKey> entry;  // guarded by mutex
};

SessionCell& session_cell() {
  static auto* cell = new SessionCell;
  return *cell;
}

// Relaxed order is enough for both atomics: each is read by itself and publishes no other data.
std::atomic<std::uint64_t> derivations{0};
std::atomic<std::uint32_t> iterations_in_use{kdf_iterations};

struct PathLocks {
  std::mutex mutex;
  // guarded by mutex; one entry per database path this process opened, never removed
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
};

PathLocks& path_locks() {
  static auto* cell = new PathLocks;
  return *cell;
}

}  // namespace

Header read_header(const std::filesystem::path& path) {
  Header header;
  core::InFile in(path, std::ios::binary);
  if (!in) return header;
  std::array<char, salt_bytes> bytes{};
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read counts as absent: a 15-byte file gives the same answer as a missing one.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return header;
  if (std::string_view(bytes.data(), bytes.size()) == plain_header) {
    header.start = FileStart::plain;
    return header;
  }
  header.start = FileStart::salted;
  std::memcpy(header.salt.data(), bytes.data(), bytes.size());
  return header;
}

Result<platform::sqlite::RawKey> derive(std::string_view key, const Salt& salt) {
  // Counted before the work, so a failed derivation counts too.
  derivations.fetch_add(1, std::memory_order_relaxed);
  BV_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes,
                      core::crypto::pbkdf2_hmac_sha512(key, salt, kdf_iterations_now(),
                                                       platform::sqlite::raw_key_bytes));
  platform::sqlite::RawKey raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  explicit_bzero(bytes.data(), bytes.size());
  return raw;
}

std::uint64_t derivation_count() { return derivations.load(std::memory_order_relaxed); }

std::uint32_t kdf_iterations_now() { return iterations_in_use.load(std::memory_order_relaxed); }

void set_kdf_iterations(std::uint32_t iterations) {
  iterations_in_use.store(iterations, std::memory_order_relaxed);
}

Result<platform::sqlite::RawKey> cached_raw_key(const std::filesystem::path& path, const Salt& salt,
                                                std::string_view key) {
  const std::string wanted_path = path_key(path);
  const core::crypto::Sha256Digest digest = core::crypto::sha256(key);
  const std::uint32_t iterations = kdf_iterations_now();
  DerivedCell& cell = derived_cell();
  std::lock_guard lock(cell.mutex);
  if (cell.entry.has_value() && cell.entry->path == wanted_path && cell.entry->salt == salt &&
      cell.entry->iterations == iterations && cell.entry->key_digest == digest) {
    return cell.entry->raw;
  }
  // Derived under the mutex, so a second caller with the same inputs waits and then hits the
  // entry. On failure the function returns here and the previous entry stays.
  BV_ASSIGN_OR_RETURN(platform::sqlite::RawKey raw, derive(key, salt));
  wipe(cell.entry);
  cell.entry = DerivedKey{wanted_path, salt, iterations, digest, raw};
  return raw;
}

// Nothing here checks that `raw` belongs to the other arguments. It must have been derived with
// the iteration count now in use, because that count is stored with it.
void remember_raw_key(const std::filesystem::path& path, const Salt& salt, std::string_view key,
                      const platform::sqlite::RawKey& raw) {
  DerivedKey entry{path_key(path), salt, kdf_iterations_now(), core::crypto::sha256(key), raw};
  DerivedCell& cell = derived_cell();
  std::lock_guard lock(cell.mutex);
  wipe(cell.entry);
  cell.entry = std::move(entry);
}

void forget_raw_key() {
  DerivedCell& cell = derived_cell();
  std::lock_guard lock(cell.mutex);
  wipe(cell.entry);
}

std::optional<std::string> session_key(std::string_view uid) {
  SessionCell& cell = session_cell();
  std::lock_guard lock(cell.mutex);
  if (cell.entry.has_value() && cell.entry->uid == uid) return cell.entry->key;
  return std::nullopt;
}

void remember_session_key(std::string_view uid, std::string key) {
  SessionKey entry{std::string(uid), std::move(key)};
  SessionCell& cell = session_cell();
  std::lock_guard lock(cell.mutex);
  cell.entry = std::move(entry);
}

void forget_session_key() {
  SessionCell& cell = session_cell();
  std::optional<SessionKey> old;
  {
    std::lock_guard lock(cell.mutex);
    old = std::exchange(cell.entry, std::nullopt);
  }
  if (old.has_value()) explicit_bzero(old->key.data(), old->key.size());
}

std::unique_lock<std::mutex> lock_database_path(const std::filesystem::path& path) {
  std::string key = path_key(path);
  PathLocks& locks = path_locks();
  std::mutex* file_mutex = nullptr;
  {
    std::lock_guard lock(locks.mutex);
    auto it = locks.locks.find(key);
    if (it == locks.locks.end()) {
      it = locks.locks.emplace(std::move(key), std::make_unique<std::mutex>()).first;
    }
    // The pointer outlives the table lock: entries are never removed, and the mutex sits on the
    // heap behind its unique_ptr.
    file_mutex = it->second.get();
  }
  // Waits after the table mutex is released, so a long hold on one file does not stop callers for
  // other files. The mutex is not recursive: a thread already holding this path must not ask
  // again.
  return std::unique_lock(*file_mutex);
}

}  // namespace db::user_db::detail
