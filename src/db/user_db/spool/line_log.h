// The line log of a live meeting: every transcript line the interface shows is
// appended to its meeting's line log at once, so that a line on the screen is on
// disk before the card's batched save (half a second later) has run, and a crash
// in between loses nothing. The spool file (spool.h) stays the copy of the whole
// meeting that the saver rewrites after failures, at most every 3 s; the line log
// is what is written for each line.
//
// A line log is a file of the spool folder, "<conversation id>.<16 hex
// digits>.jsonl" (0600), created for the first line a process writes for a
// meeting: one compact JSON object per line, each the spool file's form for
// that one line (the card's conversationId, title, createdAt, updatedAt and
// meetingId, "entries" holding the line alone, "version" 1 and "spooledAt"),
// written with its line feed in one write and flushed to the disk before the
// append answers. A write that fails is cut back off the file.
//
// While its meeting runs the process holds the log open with a shared lock
// (flock). The merge at every keyed open (reconcile.h) passes over a locked log
// and merges one that nobody holds any more: its meeting ended without the card
// holding every line, or the process died. When the meeting ends with every line
// on the card, close() removes the log; otherwise it is only closed, and the next
// open merges it.
//
// One meeting at a time: the first line of another meeting closes the previous
// meeting's log (keeping it for the merge).
//
// Threads and blocking: append() and close() do file I/O; call them from the
// blocking pool. They take one mutex for the whole call, so lines are written in
// the order the calls take it.
//
// Failure: "invalid conversation id", "invalid transcript entry", the spool
// folder's texts, "create spool dir failed: {}", "transcript too large to
// spool", "write spool failed: {}" and, from close(), "remove spool failed: {}",
// with the system's text.
#pragma once
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/unique_fd.h"
#include "db/user_db/host.h"
#include "db/user_db/spool/spool.h"

namespace db::user_db::spool {

inline constexpr std::string_view line_log_extension = ".jsonl";
inline constexpr std::string_view invalid_entry_text = "invalid transcript entry";
// One line of a log: a transcript line and its card, far below this.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;

// A transcript entry a log takes: an object with a string "text" and an integer
// "timestamp", the two keys the meetings store requires of every entry.
bool is_storable_entry(const nlohmann::json& entry);

class LineLogs {
 public:
  LineLogs() = default;
  LineLogs(const LineLogs&) = delete;
  LineLogs& operator=(const LineLogs&) = delete;

  // Appends `entry` to the log of the meeting `conversation` names ({"conversationId",
  // "title", "createdAt", "updatedAt", "meetingId"}; other keys are kept as
  // given), in the spool folder `spool` resolves for `host`. Answers the log's
  // path.
  Result<std::filesystem::path> append(const host::Host& host, const Spool& spool,
                                       const nlohmann::json& conversation,
                                       const nlohmann::json& entry);

  // Ends the meeting's log: removed when `stored` (the card holds every line),
  // else closed for the next merge. A meeting without an open log is no error.
  Status close(std::string_view conversation_id, bool stored);

  // The open log's path, if any (tests).
  std::optional<std::filesystem::path> open_path() const;

 private:
  struct Open {
    std::string conversation_id;
    std::filesystem::path path;
    core::UniqueFd fd;  // holds the shared lock
    std::size_t bytes = 0;
  };
  Result<Open> create(const std::filesystem::path& folder, std::string_view conversation_id) const;

  mutable std::mutex mutex_;
  std::optional<Open> open_;  // guarded by mutex_
};

// The process's line logs.
LineLogs& process_line_logs();

}  // namespace db::user_db::spool
