// The signed-in user's database file: where it lies, whether it is still a plain
// SQLite file, its one-time encryption and the migrations that bring it to the
// current schema.
//
// Layout: <application config folder>/profiles/<uid>/brisvale.db, where the
// application config folder is $XDG_CONFIG_HOME/io.brisvale.brisvale (both path
// forms use it, so the retrieval index and the keyed open meet at one file). In a
// development build a configured profile root replaces the whole "profiles"
// folder. The uid is checked before it becomes a folder name (letters, digits,
// "_" and "-", 1 to 128 bytes), so no uid can name a place outside the profile
// root. Profile folders are created 0700; the database and the files of its
// one-time encryption are created 0600.
//
// Threads and blocking: every call does file I/O (the encryption copies the
// whole database and the migrations write it), so call from blocking-pool
// workers. Everything here is safe to call from several threads at once; the
// encryption takes the database path's process-wide lock, which the keyed open
// (connection.h) also holds around its own encryption and migrations, so two
// first opens of one file never both encrypt or both migrate.
//
// Failure: error texts are the ones users and the persistence log see, with the
// library's or system's own text after the colon.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"
#include "db/user_db/schema.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace db::user_db::encryption {

inline constexpr std::string_view db_file_name = "brisvale.db";
inline constexpr std::string_view profiles_dir_name = "profiles";
inline constexpr std::string_view profile_root_variable = "BRISVALE_PROFILE_ROOT";
// The development harness folder in the system temporary folder, and its files.
inline constexpr std::string_view harness_dir_name = "brisvale-harness";
inline constexpr std::string_view profile_root_file_name = "profile-root";
inline constexpr std::string_view injected_failure_file_name = "fail-db-open";
inline constexpr std::string_view injected_append_failure_file_name = "fail-transcript-append";
// The longest uid accepted as a folder name.
inline constexpr std::size_t max_uid_bytes = 128;

// Empty when `uid` may name a profile folder; otherwise "invalid user id".
Status validate_uid(std::string_view uid);

// The user's database path; creates the profile folder (0700) on the way.
// Errors: "invalid user id", "Failed to get app config dir: {}", "Failed to
// create profile dir: {}".
Result<std::filesystem::path> user_brisvale_db_path(const host::Host& host, std::string_view uid);

// The same path for callers that do not stop at a folder problem: a missing
// config folder reads as "." and a profile folder that cannot be created is left
// for the open to report. Fails only with "invalid user id".
Result<std::filesystem::path> brisvale_db_path_for(const host::Host& host, std::string_view uid);

// The development profile root: nothing outside a development build; else
// BRISVALE_PROFILE_ROOT exactly as set (an empty value too), else the trimmed,
// non-empty content of <temp>/brisvale-harness/profile-root.
std::optional<std::filesystem::path> dev_profiles_root(const host::Host& host);

// In a development build, the trimmed non-empty content of
// <temp>/brisvale-harness/fail-db-open, read afresh at every call.
std::optional<std::string> dev_injected_open_failure(const host::Host& host);

// In a development build, the trimmed non-empty content of
// <temp>/brisvale-harness/fail-transcript-append, read afresh at every call: while
// it is there every transcript append fails, so the spool path can be exercised
// in the running application.
std::optional<std::string> dev_injected_append_failure(const host::Host& host);

// The signed-in user's id, asked up to three times 120 ms apart (pausing on the
// host's clock); the third answer's error text otherwise.
Result<std::string> require_logged_in_with_retry(const host::Host& host);

// True only when the file's first 16 bytes are "SQLite format 3" and a zero
// byte. Missing, short and unreadable files are not plain.
bool brisvale_is_plaintext(const std::filesystem::path& path);

// Neighbours of the database file made by the one-time encryption.
std::filesystem::path encrypted_temp_path(const std::filesystem::path& db_path);  // .db.enc.tmp
std::filesystem::path plaintext_backup_path(
    const std::filesystem::path& db_path);  // .db.plaintext.bak

// Encrypts a plain database file in place under `key`, once: the whole content
// and the user_version are exported into a keyed copy, the copy is opened with
// the raw key derived from its salt and checked (integrity, user_version, the
// row count of every table) before it replaces the file, and the plain file is
// removed once the encrypted one is in place. A file that is missing, short or
// already encrypted is left alone. Holds the path's lock throughout. On failure
// the plain file is untouched (or moved back) and the next call starts again.
Status migrate_brisvale_to_encrypted_if_needed(const std::filesystem::path& db_path,
                                               std::string_view key);

// Brings a keyed connection to the newest schema: every migration of
// schema::migrations() above the file's user_version, each in its own write
// transaction together with its user_version bump. A column that already exists
// is logged and skipped, and the rest of that migration applied statement by
// statement. Errors: "read user_version failed: {}", "migration {} failed: {}",
// "bump user_version to {} failed: {}"; migrations committed before a failure
// stay.
Status run_migrations(platform::sqlite::Connection& connection);
// The same with another list (numbered 1, 2, 3, ... in order).
Status run_migrations(platform::sqlite::Connection& connection,
                      std::span<const schema::Migration> migrations);

}  // namespace db::user_db::encryption
