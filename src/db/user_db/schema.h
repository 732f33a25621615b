// The per-user database's schema as an ordered list of migrations. Each step
// moves the database from `version - 1` to `version`; the migration runner
// applies, inside one transaction per step, every step above the file's
// `PRAGMA user_version` and then stores that step's version.
//
// Pure data: the list is built once, lives for the whole process and may be
// read from any thread. Nothing here blocks or fails.
#pragma once
#include <span>
#include <string_view>

namespace db::user_db::schema {

struct Migration {
  int version;                   // 1, 2, 3, ... in ascending order without gaps
  std::string_view description;  // one line, for logs
  std::string_view sql;          // one or more statements, run as a batch
};

// Every migration, oldest first; the last one's version is the current schema.
std::span<const Migration> migrations();

}  // namespace db::user_db::schema
