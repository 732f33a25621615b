// libFuzzer target for the read-only SQL tool's text check, with SQLite as the
// oracle: every statement the check lets through must either fail to prepare
// or be one the library itself calls read-only. A statement that passes the
// check and could write is a finding (the process aborts with the statement).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "db/user_db/sql_tool.h"
#include "platform/sqlite/sqlite.h"

namespace {

platform::sqlite::Connection& database() {
  // Lives for the whole run; an in-memory database with a table to name.
  static platform::sqlite::Connection* const connection = [] {
    auto opened = platform::sqlite::Connection::open(":memory:");
    if (!opened.has_value()) {
      std::fprintf(stderr, "open: %s\n", opened.error().c_str());
      std::abort();
    }
    auto* made = new platform::sqlite::Connection(std::move(*opened));
    if (!made->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, updated_at INTEGER)")
             .has_value()) {
      std::abort();
    }
    return made;
  }();
  return *connection;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const Result<std::string> checked = db::user_db::sql_tool::validate_readonly_sql(sql);
  if (!checked.has_value()) return 0;
  auto statement = database().prepare(*checked);
  if (!statement.has_value()) return 0;
  if (!statement->is_read_only()) {
    std::fprintf(stderr, "passed the check but is not read-only: %s\n", checked->c_str());
    std::abort();
  }
  return 0;
}
