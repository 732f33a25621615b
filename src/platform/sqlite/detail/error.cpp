#include "platform/sqlite/detail/error.h"

namespace platform::sqlite::detail {

std::string from_sqlite(int rc, sqlite3* db, const char* message) {
  if (message != nullptr && *message != '\0') return message;
  // Primary codes are the low byte; the connection may hold an extended one.
  if (db != nullptr && (sqlite3_errcode(db) & 0xFF) == (rc & 0xFF)) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

}  // namespace platform::sqlite::detail
