/*
 * Locates a user's database file, turns a plaintext one into an encrypted one, and brings the
 * schema up to date. Encryption exports the plain file into a keyed copy beside it, opens and
 * checks that copy, syncs it, then swaps the two by renaming. The path lock must be held from the
 * deciding plaintext check to the end of the swap. run_migrations() works on a connection that is
 * already open and raises user_version one migration at a time. Development builds can redirect
 * the profile folder and supply failure texts through harness files.
 */
#include "db/user_db/encryption.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "db/user_db/detail/encrypt.h"
#include "db/user_db/detail/keys.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::encryption {
namespace {

namespace sqlite = platform::sqlite;

constexpr auto retry_pause = std::chrono::milliseconds(120);
// Asks in total, not retries: three asks with two pauses of 120 ms, so a signed-out caller spends
// 240 ms in pauses.
constexpr int sign_in_asks = 3;

// The trimmed content of a harness file, or nothing when it is missing,
// unreadable or blank.
std::optional<std::string> harness_file(const host::Host& host, std::string_view name) {
  if (host.temp_dir.empty()) return std::nullopt;
  const std::expected<std::string, core::whole_file::ReadError> text =
      core::whole_file::read(host.temp_dir / harness_dir_name / name);
  if (!text.has_value()) return std::nullopt;
  const std::string_view trimmed = core::utf8::trim_ascii_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The folder holding every user's folder, or nothing when no config folder is known.
std::optional<std::filesystem::path> profile_root(const host::Host& host) {
  if (auto dev_root = dev_profiles_root(host)) return dev_root;
  auto config = core::paths::app_config_dir(*host.env);
  if (!config) return std::nullopt;
  return *config / profiles_dir_name;
}

std::filesystem::path with_suffix(const std::filesystem::path& db_path, std::string_view suffix) {
  std::filesystem::path out = db_path;
  out += std::string(suffix);
  return out;
}

std::string system_text(const std::error_code& ec) { return ec.message(); }

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Creates `path` empty with mode 0600 so that the library, which would create it
// 0644, opens a private file. A failure is left for the library to report.
void create_private_file(const std::filesystem::path& path) {
  // SQLite takes an empty file as a new database and leaves its mode alone. O_NOFOLLOW makes the
  // open fail when the last part of the path is a symbolic link.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, core::private_file_mode);
  if (fd >= 0) ::close(fd);
}

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

Result<std::int64_t> read_user_version(sqlite::Connection& db) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement statement, db.prepare("PRAGMA user_version"));
  BV_ASSIGN_OR_RETURN(sqlite::Step step, statement.step());
  if (step != sqlite::Step::row) return error("no row");
  return statement.column_int64(0);
}

// Row counts of the ordinary tables of `schema`, by name: what the encrypted copy
// must hold too. Virtual tables are left out (their shadow tables are counted).
Result<std::map<std::string, std::int64_t>> table_counts(sqlite::Connection& db) {
  std::vector<std::string> names;
  // A virtual table has rootpage 0. The escape makes the underscore literal, since LIKE would
  // otherwise take it as any character: sqlite_sequence is skipped, while a table named sqlitex is
  // counted.
  BV_ASSIGN_OR_RETURN(sqlite::Statement list,
                      db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                 "rootpage > 0 AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                 "ORDER BY name"));
  BV_TRY(list.for_each_row([&](const sqlite::Statement& row) -> Status {
    names.push_back(row.column_text(0));
    return {};
  }));
  std::map<std::string, std::int64_t> counts;
  for (const std::string& name : names) {
    BV_ASSIGN_OR_RETURN(sqlite::Statement count,
                        db.prepare("SELECT count(*) FROM " + quote_identifier(name)));
    BV_ASSIGN_OR_RETURN(sqlite::Step step, count.step());
    if (step != sqlite::Step::row) return error("no row counting " + name);
    counts.emplace(name, count.column_int64(0));
  }
  return counts;
}

struct PlainFacts {
  std::int64_t user_version = 0;
  std::map<std::string, std::int64_t> counts;
};

// Opens the encrypted copy with the raw key derived from its own salt and checks
// it against what the plain file held. Caches the raw key for the database path,
// which the copy is about to take.
Status verify_copy(const std::filesystem::path& copy, const std::filesystem::path& db_path,
                   std::string_view key, const PlainFacts& plain) {
  const detail::Header header = detail::read_header(copy);
  if (header.start != detail::FileStart::salted) return error("the copy has no salt");
  // The ATTACH in export_plain() gave SQLCipher a passphrase, and the library chose the salt.
  // Deriving from the salt now in the file tests that opening by raw key works on it.
  BV_ASSIGN_OR_RETURN(sqlite::RawKey raw, detail::derive(key, header.salt));
  sqlite::Options options;
  options.mode = sqlite::OpenMode::open_existing;
  options.key = raw;
  BV_ASSIGN_OR_RETURN(sqlite::Connection db, sqlite::Connection::open(copy, options));
  {
    BV_ASSIGN_OR_RETURN(sqlite::Statement check, db.prepare("PRAGMA integrity_check"));
    BV_ASSIGN_OR_RETURN(sqlite::Step step, check.step());
    if (step != sqlite::Step::row || check.column_text(0) != "ok") {
      return error("integrity check: " + (step == sqlite::Step::row ? check.column_text(0) : ""));
    }
  }
  BV_ASSIGN_OR_RETURN(std::int64_t version, read_user_version(db));
  if (version != plain.user_version) {
    return error(fmt::format("user_version {} instead of {}", version, plain.user_version));
  }
  BV_ASSIGN_OR_RETURN(auto counts, table_counts(db));
  // Runs over the plain file's tables, so a table found only in the copy passes. With notes at 3
  // rows in the plain file and 2 in the copy, the error reads "table notes holds 2 rows instead of
  // 3".
  for (const auto& [name, rows] : plain.counts) {
    const auto it = counts.find(name);
    if (it == counts.end()) return error("table " + name + " is missing");
    if (it->second != rows) {
      return error(fmt::format("table {} holds {} rows instead of {}", name, it->second, rows));
    }
  }
  // Stored under the final path while the file is still at `copy`. If a later step fails, the
  // entry does not match another copy, because the cache also compares the salt.
  detail::remember_raw_key(db_path, header.salt, key, raw);
  explicit_bzero(raw.data(), raw.size());
  return {};
}

// Steps 4 to 10 of the encryption: export the plain file into the keyed copy.
// Closes the plain connection before returning.
Status export_plain(const std::filesystem::path& db_path, const std::filesystem::path& copy,
                    std::string_view key, PlainFacts& facts) {
  sqlite::Options options;
  options.mode = sqlite::OpenMode::open_existing;
  auto plain = sqlite::Connection::open(db_path, options);
  if (!plain.has_value()) return error(std::move(plain).error());

  facts.user_version = read_user_version(*plain).value_or(0);
  auto counts = table_counts(*plain);
  if (!counts.has_value())
    return error("count rows of plaintext brisvale.db failed: " + counts.error());
  facts.counts = std::move(*counts);

  create_private_file(copy);
  std::string attach = "ATTACH DATABASE " + detail::sql_literal(copy.string()) + " AS enc KEY " +
                       detail::sql_literal(key) + ";";
  const Status attached = plain->exec(attach);
  // The statement text contains the key, so it is overwritten before any return. explicit_bzero is
  // used because a plain memset of a buffer that is not read again may be optimized away.
  explicit_bzero(attach.data(), attach.size());
  if (!attached.has_value()) return error("attach encrypted temp failed: " + attached.error());
  if (auto r = plain->exec("SELECT sqlcipher_export('enc');"); !r.has_value()) {
    return error("sqlcipher_export failed: " + r.error());
  }
  // sqlcipher_export() copies schema and rows but not user_version. Left at 0, the copy of a plain
  // file at version 7 would fail verify_copy(), and migrations run on it would start again from
  // the first.
  if (auto r = plain->exec(fmt::format("PRAGMA enc.user_version = {};", facts.user_version));
      !r.has_value()) {
    return error("carry user_version failed: " + r.error());
  }
  if (auto r = plain->exec("DETACH DATABASE enc;"); !r.has_value()) {
    return error("detach failed: " + r.error());
  }
  return {};
}

// Runs inside the transaction opened by run_migrations(). The first try executes the whole text;
// only a duplicate column leads to the second, piecewise try, and any other error ends the
// migration.
Status apply_migration(sqlite::Connection& db, const schema::Migration& migration) {
  const Status whole = db.exec(migration.sql);
  if (whole.has_value()) return {};
  if (whole.error().find("duplicate column name") == std::string::npos) {
    return error(fmt::format("migration {} failed: {}", migration.version, whole.error()));
  }
  logging::write("migration v{} hit a duplicate column ({}); re-applying idempotently",
                 migration.version, whole.error());
  // Statement by statement, without parsing SQL: comments cut at "--", pieces
  // split at ";". The texts that add columns are written to survive this.
  std::string uncommented;
  // Execution stops at the first failing statement, and what ran before it remains in the open
  // transaction. The second pass runs those statements again, so they must bear repetition, as
  // CREATE TABLE IF NOT EXISTS does.
  std::string_view rest = migration.sql;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comments go before the split, because a semicolon inside one would cut it: "ADD COLUMN b; --
    // one; two" must not leave a stray "two". Quotes are not recognized, so neither mark may stand
    // inside a string literal.
    if (const auto comment = line.find("--"); comment != std::string_view::npos) {
      line = line.substr(0, comment);
    }
    uncommented.append(line);
    uncommented.push_back('\n');
  }
  std::string_view pieces = uncommented;
  while (!pieces.empty()) {
    const auto end = pieces.find(';');
    const std::string_view piece = core::utf8::trim_ascii_white_space(pieces.substr(0, end));
    pieces = end == std::string_view::npos ? std::string_view() : pieces.substr(end + 1);
    if (piece.empty()) continue;
    const Status one = db.exec(piece);
    // A column that is already there needs no work, so the pass goes on: with a present and b
    // missing, a is passed over and b is added.
    if (one.has_value() || one.error().find("duplicate column name") != std::string::npos) continue;
    return error(fmt::format("migration {} failed: {}", migration.version, one.error()));
  }
  return {};
}

}  // namespace

// The id becomes a folder name below the profile root. The allowed characters include no separator
// and no dot, so it stays a single path part. The limit counts bytes.
Status validate_uid(std::string_view uid) {
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  };
  if (uid.empty() || uid.size() > max_uid_bytes) return error("invalid user id");
  for (const char c : uid) {
    if (!allowed(c)) return error("invalid user id");
  }
  return {};
}

// The strict form: an unknown config folder, or a folder that cannot be made, is an error here,
// while brisvale_db_path_for() goes on in both cases. Both reject a bad id before touching the
// disk.
Result<std::filesystem::path> user_brisvale_db_path(const host::Host& host, std::string_view uid) {
  BV_TRY(validate_uid(uid));
  std::optional<std::filesystem::path> root = profile_root(host);
  if (!root) {
    return error(
        "Failed to get app config dir: neither XDG_CONFIG_HOME nor a home folder is known");
  }
  const std::filesystem::path folder = *root / uid;
  if (auto made = core::atomic_file::ensure_dir(folder); !made.has_value()) {
    return error("Failed to create profile dir: " + made.error());
  }
  return folder / db_file_name;
}

Result<std::filesystem::path> brisvale_db_path_for(const host::Host& host, std::string_view uid) {
  BV_TRY(validate_uid(uid));
  const std::filesystem::path root = profile_root(host).value_or(
      std::filesystem::path(".") / core::paths::app_identifier / profiles_dir_name);
  const std::filesystem::path folder = root / uid;
  (void)core::atomic_file::ensure_dir(folder);  // the open that follows reports a missing folder
  return folder / db_file_name;
}

std::optional<std::filesystem::path> dev_profiles_root(const host::Host& host) {
  if (!host.dev_build) return std::nullopt;
  if (auto value = host.env->get(profile_root_variable)) return std::filesystem::path(*value);
  if (auto content = harness_file(host, profile_root_file_name)) {
    return std::filesystem::path(*content);
  }
  return std::nullopt;
}

std::optional<std::string> dev_injected_open_failure(const host::Host& host) {
  if (!host.dev_build) return std::nullopt;
  return harness_file(host, injected_failure_file_name);
}

std::optional<std::string> dev_injected_append_failure(const host::Host& host) {
  if (!host.dev_build) return std::nullopt;
  return harness_file(host, injected_append_failure_file_name);
}

// Any failure is asked again, whatever its cause, and the last answer is returned, so its error is
// the one the caller sees.
Result<std::string> require_logged_in_with_retry(const host::Host& host) {
  Result<std::string> uid = host::signed_in_uid(host);
  for (int ask = 1; ask < sign_in_asks && !uid.has_value(); ++ask) {
    host.clock->sleep_for(retry_pause);
    uid = host::signed_in_uid(host);
  }
  return uid;
}

bool brisvale_is_plaintext(const std::filesystem::path& path) {
  return detail::read_header(path).start == detail::FileStart::plain;
}

// The copy shares the database's folder, which keeps the later rename within one file system. For
// x.db the name is x.db.enc.tmp, since ".db" is replaced by the whole suffix.
std::filesystem::path encrypted_temp_path(const std::filesystem::path& db_path) {
  std::filesystem::path out = db_path;
  return out.replace_extension(".db.enc.tmp");
}

std::filesystem::path plaintext_backup_path(const std::filesystem::path& db_path) {
  std::filesystem::path out = db_path;
  return out.replace_extension(".db.plaintext.bak");
}

Status migrate_brisvale_to_encrypted_if_needed(const std::filesystem::path& db_path,
                                               std::string_view key) {
  // The answer may be outdated once the lock is held, so encrypt_if_plain() looks again: of two
  // threads that saw a plain file, the second finds it encrypted and returns. A caller already
  // holding the path lock must call encrypt_if_plain() itself, or it would block on its own lock.
  if (!brisvale_is_plaintext(db_path)) return {};  // the common case, without the lock
  const auto lock = detail::lock_database_path(db_path);
  return detail::encrypt_if_plain(db_path, key);
}

Status run_migrations(sqlite::Connection& connection) {
  return run_migrations(connection, schema::migrations());
}

// The list must rise by version: from version 0, a list of 2 then 1 would apply 2 and skip 1. Each
// migration has its own transaction, so a failure at 5 keeps 4 and the next run resumes at 5.
Status run_migrations(sqlite::Connection& db, std::span<const schema::Migration> migrations) {
  auto version = read_user_version(db);
  if (!version.has_value()) return error("read user_version failed: " + version.error());
  // At version 3, migration 3 is skipped because 3 > 2, and migration 4 runs because 3 > 3 is
  // false.
  for (const schema::Migration& migration : migrations) {
    // Signed: a negative version applies everything, the newest or more nothing.
    if (*version > migration.version - 1) continue;
    // An immediate transaction takes the write lock at the start, so no other connection can
    // change the version between the read below and the commit.
    auto tx = db.begin(sqlite::TransactionKind::immediate);
    if (!tx.has_value()) {
      return error(fmt::format("migration {} failed: {}", migration.version, tx.error()));
    }
    // Another connection may have applied it while this one waited for the lock.
    auto now = read_user_version(db);
    if (!now.has_value()) return error("read user_version failed: " + now.error());
    if (*now > migration.version - 1) {
      *version = *now;
      continue;  // the guard ends the empty transaction
    }
    BV_TRY(apply_migration(db, migration));
    // The number lives in the database header and commits together with the schema change. Bumped
    // outside the transaction, a crash in between could leave the new schema under the old number
    // and run the migration twice.
    if (auto bump = db.exec(fmt::format("PRAGMA user_version = {};", migration.version));
        !bump.has_value()) {
      return error(
          fmt::format("bump user_version to {} failed: {}", migration.version, bump.error()));
    }
    if (auto committed = tx->commit(); !committed.has_value()) {
      return error(fmt::format("migration {} failed: {}", migration.version, committed.error()));
    }
    *version = migration.version;
  }
  return {};
}

}  // namespace db::user_db::encryption

namespace db::user_db::detail {

// The text it's becomes 'it''s'. Only the single quote needs doubling, as SQLite gives a backslash
// no special meaning in a literal.
std::string sql_literal(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

namespace {

Status fsync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return error(std::string("open for sync failed: ") + ::strerror(errno));
  const int synced = ::fsync(fd);
  // close() may overwrite errno, so the value from fsync() is saved first.
  const int saved = errno;
  ::close(fd);
  if (synced != 0) return error(std::string("fsync failed: ") + ::strerror(saved));
  return {};
}

std::mutex syncs_mutex;
Syncs installed_syncs;  // guarded by syncs_mutex

Syncs current_syncs() {
  std::lock_guard lock(syncs_mutex);
  // Empty functions are filled in on this copy, so the installed ones stay empty. The caller runs
  // the syncs without the mutex, so a slow one does not block set_syncs().
  Syncs syncs = installed_syncs;
  if (!syncs.file)
    syncs.file = [](const std::filesystem::path& p) { return fsync_path(p, O_RDONLY); };
  if (!syncs.folder) {
    syncs.folder = [](const std::filesystem::path& p) {
      return fsync_path(p, O_RDONLY | O_DIRECTORY);
    };
  }
  return syncs;
}

}  // namespace

void set_syncs(Syncs syncs) {
  std::lock_guard lock(syncs_mutex);
  installed_syncs = std::move(syncs);
}

// Expects the path lock to be held. Until the first rename a failure leaves the plain file under
// its name, so the next call can start over. Once the swap is done the result is success even if
// the folder sync or the backup's removal fails, because the encrypted file is already in place.
Status encrypt_if_plain(const std::filesystem::path& db_path, std::string_view key) {
  namespace enc = encryption;
  const Syncs syncs = current_syncs();
  if (!enc::brisvale_is_plaintext(db_path)) return {};
  enc::print_line("[user_db] Detected plaintext brisvale.db \u2014 encrypting (one-time)...");

  const std::filesystem::path copy = enc::encrypted_temp_path(db_path);
  const std::filesystem::path backup = enc::plaintext_backup_path(db_path);
  std::error_code ignored;
  // A copy left by an interrupted run would clash with the new export, as its tables may already
  // exist and its key may differ.
  std::filesystem::remove(copy, ignored);

  enc::PlainFacts facts;
  BV_TRY(enc::export_plain(db_path, copy, key, facts));
  // ATTACH with an empty key makes an unencrypted database; this stops such a copy before it takes
  // the file's place.
  if (enc::brisvale_is_plaintext(copy)) {
    return error("encrypted temp came out plaintext \u2014 aborting");
  }
  if (auto verified = enc::verify_copy(copy, db_path, key, facts); !verified.has_value()) {
    std::filesystem::remove(copy, ignored);
    return error("verify encrypted temp failed: " + verified.error());
  }

  // The copy's content is on disk before its name takes the file's place.
  if (Status synced = syncs.file(copy); !synced.has_value()) {
    std::filesystem::remove(copy, ignored);
    return error("sync encrypted temp failed: " + synced.error());
  }
  std::filesystem::remove(backup, ignored);
  std::error_code ec;
  std::filesystem::rename(db_path, backup, ec);
  if (ec) return error("back up plaintext brisvale.db failed: " + enc::system_text(ec));
  ::chmod(backup.c_str(), core::private_file_mode);  // private while it exists
  std::filesystem::rename(copy, db_path, ec);
  if (ec) {
    // Puts the plain file back under its name, so that a later open finds the user's data there
    // and not an empty path.
    std::filesystem::rename(backup, db_path, ignored);
    return error("install encrypted brisvale.db failed: " + enc::system_text(ec));
  }
  // Side files still here were written for the plain file. SQLite finds them by name, so it would
  // take them for those of the encrypted file now at this path.
  for (const std::string_view side : {"-wal", "-shm", "-journal"}) {
    std::filesystem::remove(enc::with_suffix(db_path, side), ignored);
  }
  // Both renames reach the disk before the backup goes: otherwise a crash could
  // leave the folder with the backup removed and the encrypted file not yet
  // under its name. When that cannot be made sure, the backup stays.
  if (Status synced = syncs.folder(db_path.has_parent_path() ? db_path.parent_path()
                                                             : std::filesystem::path("."));
      !synced.has_value()) {
    enc::print_line(fmt::format(
        "[user_db] brisvale.db encrypted; folder sync failed ({}), plaintext preserved at \"{}\"",
        synced.error(), backup.string()));
    return {};
  }
  // The encrypted file was checked before it took the plain file's place, so
  // the plaintext copy has no further use and is not left readable on disk.
  std::error_code removed;
  std::filesystem::remove(backup, removed);
  // remove() leaves `removed` clear when the backup is already gone, so only a real failure prints
  // the preserved path.
  if (removed) {
    enc::print_line(fmt::format("[user_db] brisvale.db encrypted; plaintext preserved at \"{}\"",
                                backup.string()));
  } else {
    enc::print_line("[user_db] brisvale.db encrypted; plaintext copy removed");
  }
  return {};
}

}  // namespace db::user_db::detail
