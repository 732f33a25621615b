// The one-time encryption without its lock, for the keyed open, which already
// holds the database path's lock (detail/keys.h), and the SQL quoting it shares.
// Private to db/user_db.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace db::user_db::detail {

// `text` as an SQL string literal: in single quotes, each single quote doubled.
std::string sql_literal(std::string_view text);

// migrate_brisvale_to_encrypted_if_needed() for a caller holding the path lock.
Status encrypt_if_plain(const std::filesystem::path& db_path, std::string_view key);

}  // namespace db::user_db::detail
