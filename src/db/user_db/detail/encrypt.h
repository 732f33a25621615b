// The one-time encryption without its lock, for the keyed open, which already
// holds the database path's lock (detail/keys.h), and the SQL quoting it shares.
// Private to db/user_db.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace db::user_db::detail {

// `text` as an SQL string literal: in single quotes, each single quote doubled.
std::string sql_literal(std::string_view text);

// migrate_brisvale_to_encrypted_if_needed() for a caller holding the path lock.
Status encrypt_if_plain(const std::filesystem::path& db_path, std::string_view key);

// How the encryption makes its work durable before it removes the plaintext
// copy: the encrypted copy's content before it is renamed into place, then the
// folder's entries (both renames) before the backup is removed, so that a crash
// can never leave the folder with neither file. Real: fsync(2) on the file or
// the folder. A failed sync keeps the plaintext backup in place.
struct Syncs {
  std::function<Status(const std::filesystem::path& file)> file;
  std::function<Status(const std::filesystem::path& folder)> folder;
};
// Replaces the syncs (test seam); empty functions restore the real ones.
void set_syncs(Syncs syncs);

}  // namespace db::user_db::detail
