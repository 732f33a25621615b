// Owners for the SQLCipher library's handles, and the one place that includes
// its header for this module's sources. Closing uses sqlite3_close_v2, so a
// connection whose statements are still alive closes when the last of them is
// finalized instead of failing with SQLITE_BUSY.
#pragma once
#include <sqlite3.h>

#include <memory>

// Guards against the system's sqlite3.h being found first: its declarations
// lack the key functions and would bind to a different library.
#ifndef SQLITE_HAS_CODEC
#error "platform/sqlite must compile against the bundled SQLCipher amalgamation"
#endif
static_assert(SQLITE_VERSION_NUMBER == 3042000, "unexpected SQLCipher amalgamation");

namespace platform::sqlite::detail {

struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbDeleter>;

struct StmtDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Text the library allocated for us (error messages from sqlite3_load_extension).
struct SqliteFreeDeleter {
  void operator()(char* text) const { sqlite3_free(text); }
};
using SqliteText = std::unique_ptr<char, SqliteFreeDeleter>;

}  // namespace platform::sqlite::detail
