// The IPC command through which the interface writes to the persistence log
// (plog.h): persistence_log_event {eventName, class?, detail}. It runs
// synchronously on the main thread: one short append under the log's own lock.
//
// What is written: the event name reduced to its ASCII letters, digits and "_"
// and cut to the first 40 of them; the class ("info" when absent or null) reduced
// the same way and cut to 20; the uid of the database opened last (its short
// hash; "none" when no database was opened); the key "-"; the detail as sent,
// which the log cleans and cuts. Nothing is answered but null, and nothing fails.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace db::user_db::plog {
class PersistenceLog;
}  // namespace db::user_db::plog

namespace db::user_db::plog_commands {

inline constexpr std::size_t max_event_name_chars = 40;
inline constexpr std::size_t max_class_chars = 20;
inline constexpr std::string_view default_class = "info";

// `text` with every character but ASCII letters, digits and "_" dropped, cut to
// its first `limit` remaining characters.
std::string name_chars(std::string_view text, std::size_t limit);

// persistence_log_event on the process's log, with the uid of the database
// opened last.
void persistence_log_event(std::string event_name, std::optional<std::string> event_class,
                           std::string detail);

// The same on a given log with a given uid (empty: none known).
void persistence_log_event_with(plog::PersistenceLog& log, std::string_view uid,
                                std::string_view event_name,
                                const std::optional<std::string>& event_class,
                                std::string_view detail);

}  // namespace db::user_db::plog_commands
