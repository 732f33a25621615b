// The process-wide key caches of the user database core, the raw-key derivation
// and the per-path locks. Private to db/user_db.
//
// Locks: the session-key cache and the derived-key cache each have their own
// mutex, never held while another lock is taken; the derived-key mutex is held
// across a derivation, so concurrent opens of one file derive once. A path lock
// is held around a file's encryption, creation and migrations; the read-cache
// lock (connection.cpp) may be held while one is taken, never the reverse.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::detail {

// SQLCipher 4's defaults for a passphrase: the random salt in the file's first
// 16 bytes and PBKDF2-HMAC-SHA512 over 256000 iterations to a 32-byte key. The
// library is built without overriding them, so a key derived here opens what it
// keyed itself.
inline constexpr std::size_t salt_bytes = 16;
inline constexpr std::uint32_t kdf_iterations = 256'000;
using Salt = std::array<std::uint8_t, salt_bytes>;

enum class FileStart {
  absent,  // missing, unreadable or shorter than 16 bytes: a new file
  plain,   // "SQLite format 3\0"
  salted,  // anything else: the first 16 bytes are the salt
};

struct Header {
  FileStart start = FileStart::absent;
  Salt salt{};  // valid when start == salted
};

Header read_header(const std::filesystem::path& path);

// PBKDF2-HMAC-SHA512(key, salt, kdf_iterations_now()) to 32 bytes; counts the
// derivation.
Result<platform::sqlite::RawKey> derive(std::string_view key, const Salt& salt);
std::uint64_t derivation_count();

// The iteration count derive() uses: kdf_iterations unless a test lowered it
// (connection::set_kdf_iterations_for_tests).
std::uint32_t kdf_iterations_now();
void set_kdf_iterations(std::uint32_t iterations);

// The raw key for (path, salt, key): the cached one when all three and the
// iteration count match, else freshly derived and cached in place of the previous
// entry.
Result<platform::sqlite::RawKey> cached_raw_key(const std::filesystem::path& path, const Salt& salt,
                                                std::string_view key);
// Caches a key derived elsewhere (the encryption derives it to check its copy).
void remember_raw_key(const std::filesystem::path& path, const Salt& salt, std::string_view key,
                      const platform::sqlite::RawKey& raw);
void forget_raw_key();

// The session's key for `uid`, when the cached entry is that user's.
std::optional<std::string> session_key(std::string_view uid);
void remember_session_key(std::string_view uid, std::string key);
void forget_session_key();

// The process-wide lock of one database file (paths are compared after making
// them absolute and normal).
std::unique_lock<std::mutex> lock_database_path(const std::filesystem::path& path);

}  // namespace db::user_db::detail
