/*
 * Carries a meeting read from the database call to the client's answer. read runs the reader and
 * turns anything thrown into an error outcome, so finish can treat each call alike. finish then
 * sorts the outcome into failure, no such meeting or answer, and makes one audit record on each of
 * these paths before it returns.
 */
#include "mcp_server/meetings/reading.h"

#include <exception>
#include <utility>

#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::meetings {

namespace {
// Characters of an error text that reach the log line.
constexpr std::size_t logged_error_chars = 120;
}  // namespace

tools::ToolResult fail(std::string_view code, std::string_view message) {
  return tools::fail(code, message);
}

// Counts characters, not bytes, so a multi-byte character is not cut in half. The ellipsis comes
// on top of the limit: "abcdef" with a limit of 3 becomes "abc…", four characters.
std::string clip(std::string_view text, std::size_t max_chars) {
  if (core::utf8::char_count(text) <= max_chars) return std::string(text);
  std::string out(core::utf8::first_chars(text, max_chars));
  out += "\xE2\x80\xA6";  // U+2026
  return out;
}

ReaderOutcome read(const db::user_db::host::Host& host, const Reader& reader) {
  try {
    return db::user_db::connection::with_user_read_conn(host, reader);
  } catch (const std::exception& failure) {
    return error(std::string("meeting reader did not finish: ") + failure.what());
  } catch (...) {
    return error("meeting reader did not finish: unknown failure");
  }
}

tools::ToolResult finish(const auth::AuthedClient& client, std::string_view tool,
                         std::chrono::steady_clock::time_point start, ReaderOutcome outcome) {
  // The outcome has two layers, and the outer one must be tested first: an error holds no optional
  // to look into. Only past both tests may the object be taken out with two dereferences.
  if (!outcome.has_value()) {
    logging::write("[MCP] {} read failed: {}", tool,
                   core::utf8::first_chars(outcome.error(), logged_error_chars));
    tools::record(client, tool, "error", start);
    return fail("unavailable", read_failed_message);
  }
  if (!outcome->has_value()) {
    tools::record(client, tool, "not_found", start);
    return fail("not_found", not_found_message);
  }
  tools::record(client, tool, "ok", start);
  return tools::structured(std::move(**outcome));
}

}  // namespace mcp_server::meetings
