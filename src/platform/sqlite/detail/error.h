// The module's one translation from the library's result codes to error texts.
#pragma once
#include <string>

#include "platform/sqlite/detail/sqlite_ptr.h"

namespace platform::sqlite::detail {

// The error text for result code `rc`: `message` when the caller holds the
// library's message for this failure (sqlite3_load_extension hands it back
// separately), else the connection's current message when it belongs to `rc`,
// else the library's generic text for the code. The wording is the library's,
// unchanged, so callers can pass it on as it is.
std::string from_sqlite(int rc, sqlite3* db, const char* message = nullptr);

}  // namespace platform::sqlite::detail
