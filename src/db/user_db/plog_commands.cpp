/*
 * Reduces an event's name and class to plain word characters, so neither can bring a blank or line
 * break into the log line, and passes them to the log with the last session's uid.
 */
#include "db/user_db/plog_commands.h"

#include "db/user_db/connection.h"
#include "db/user_db/plog.h"

namespace db::user_db::plog_commands {

std::string name_chars(std::string_view text, std::size_t limit) {
  std::string out;
  for (const char c : text) {
    // The limit counts kept characters, not those read: "db open-failed" with limit 6 gives
    // "dbopen".
    if (out.size() == limit) break;
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (kept) out += c;
  }
  return out;
}

void persistence_log_event_with(plog::PersistenceLog& log, std::string_view uid,
                                std::string_view event_name,
                                const std::optional<std::string>& event_class,
                                std::string_view detail) {
  const std::string name = name_chars(event_name, max_event_name_chars);
  // Only an absent class becomes the default; one that is present but has no kept character, such
  // as "!!", is logged empty.
  const std::string klass =
      name_chars(event_class ? std::string_view(*event_class) : default_class, max_class_chars);
  log.event(name, klass, uid, "-", detail);
}

void persistence_log_event(std::string event_name, std::optional<std::string> event_class,
                           std::string detail) {
  const std::string uid = connection::last_session_uid().value_or(std::string());
  persistence_log_event_with(plog::process_log(), uid, event_name, event_class, detail);
}

}  // namespace db::user_db::plog_commands
