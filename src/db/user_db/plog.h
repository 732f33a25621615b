// The persistence log: a small, always-on text file of storage events (key
// resolution, failed opens, spool writes, slow calls), so that a user's storage
// trouble can be diagnosed without the detailed log. One event per line:
//
//   2026-01-01T00:00:00.000Z event=slow_call class=main_thread uid=1a2b3c4d origin=5e6f7a8b key=-
//   command=x ms=120
//
// The user id and the back-end address appear only as short hashes; the detail
// is cut to 200 characters with control characters turned into blanks. The file
// is "persistence.log" in the log folder ($XDG_DATA_HOME/Brisvale/logs, private:
// folder 0700, file 0600); at 1 MiB it is moved to "persistence.previous.log"
// before the next line. An event identical (after the time) to the one just
// before it, accepted less than 5 whole seconds earlier, is dropped.
//
// Any thread may write. A write blocks the caller for one open, append and close
// of the file under the log's own mutex, so lines never interleave and rotation
// never races an append. Nothing here fails toward the caller: an unwritable
// folder or file leaves the event unwritten and the caller unaffected.
//
//   db::user_db::plog::event("db_open_failed", db::user_db::plog::error_class(text),
//                            uid, "-", text);
//
// The functions below act on one process-wide PersistenceLog; tests create their
// own with a fake environment, a manual clock and their own folder.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/env.h"

namespace db::user_db::plog {

inline constexpr std::string_view file_name = "persistence.log";
inline constexpr std::string_view previous_file_name = "persistence.previous.log";

// Gives the back-end base address of the moment (written as a short hash).
using BackendUrlSource = std::function<std::string()>;

struct Options {
  // The user's data folder comes from here. Must outlive the log.
  const core::env::Env* env = &core::env::system_env();
  // Line times and the repeat window. Must outlive the log.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // The folder of "persistence.log" instead of <data folder>/Brisvale/logs.
  std::optional<std::filesystem::path> folder;
  // Empty: the process-wide source (set_backend_url_source).
  BackendUrlSource backend_url;
};

class PersistenceLog {
 public:
  explicit PersistenceLog(Options options = {});
  ~PersistenceLog();
  PersistenceLog(const PersistenceLog&) = delete;
  PersistenceLog& operator=(const PersistenceLog&) = delete;

  // Appends one line: event, class, the short hash of `uid` (empty: unknown),
  // the short hash of the back-end address, key and the cleaned detail.
  void event(std::string_view event_name, std::string_view event_class, std::string_view uid,
             std::string_view key, std::string_view detail) noexcept;

  // "persistence.log" in this log's folder, or nothing without a data folder.
  std::optional<std::filesystem::path> path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// event() on the process-wide log (the real environment and clock).
void event(std::string_view event_name, std::string_view event_class, std::string_view uid,
           std::string_view key, std::string_view detail) noexcept;

// The process-wide log, for callers that take a PersistenceLog& to stay testable.
PersistenceLog& process_log();

// Sets where every log without its own source reads the back-end address; the
// sign-in module registers its current address here at start-up. Until then the
// origin is unknown and written as "none". Thread-safe.
void set_backend_url_source(BackendUrlSource source);

// The class word of an error text: "auth", "key", "readonly", "locked", "open",
// "migration" or "other", from the first of a fixed list of substrings found in
// the text lowered in case (ASCII letters only).
std::string_view error_class(std::string_view error_text);

// "none" for an empty text; otherwise the first 4 bytes of the SHA-256 digest of
// the text's bytes as 8 lower-case hexadecimal digits ("abc" -> "ba7816bf").
std::string short_hash(std::string_view text);

// The detail as written: its first 200 characters (Unicode scalar values; bytes
// that are not UTF-8 count as U+FFFD), each of U+0000..U+001F and U+007F..U+009F
// replaced by a blank.
std::string clean_detail(std::string_view detail);

}  // namespace db::user_db::plog
