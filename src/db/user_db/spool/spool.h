// The spool of unsaved meetings: a private folder beside the user's database
// file ("profiles/<uid>/spool", 0700) in which the interface keeps a complete
// copy of each meeting card as one JSON file ("<conversation id>.json", 0600), so
// that a meeting survives a database that cannot be written. Every keyed open
// merges the spool into the database and removes what it merged (reconcile.h);
// a spooled meeting can also be exported as markdown (export.h).
//
// A spool file is the meeting object the interface sent, unchanged except for
// three keys the save sets ("version" 1, "reason" cut to 60 characters,
// "spooledAt" in Unix milliseconds), written compactly with the keys of every
// object in ascending byte order, at most 40 MiB. It is written to
// "<id>.json.tmp", flushed, and renamed over "<id>.json", so a reader finds the
// previous or the new complete file, never a partial one.
//
// Threads and blocking: save() and status() do file I/O; call them from the
// blocking pool. Any number may run at once; only the pacing of the
// "spool_written" persistence-log line is shared, under a short lock.
//
// Failure: the texts the interface shows, with the system's own error text after
// the colon ("write spool failed: No space left on device"). A failed save leaves
// the meeting's previous spool file untouched and writes nothing to the log.
//
//   db::user_db::spool::Spool& spool = db::user_db::spool::process_spool();
//   Result<std::filesystem::path> file = spool.save(*host::process_host(), meeting, "autosave");
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"

namespace db::user_db::spool {

inline constexpr std::string_view spool_dir_name = "spool";
inline constexpr std::string_view spool_file_extension = ".json";
inline constexpr std::string_view temp_file_extension = ".json.tmp";
inline constexpr std::size_t max_conversation_id_bytes = 128;
inline constexpr std::size_t max_spool_bytes = 41'943'040;  // 40 MiB
inline constexpr std::size_t max_reason_chars = 60;
// At most one "spool_written" line per this much time, across all meetings.
inline constexpr std::chrono::seconds spool_log_interval{5};

inline constexpr std::string_view invalid_id_text = "invalid conversation id";
inline constexpr std::string_view no_user_text = "no user id to spool under";
inline constexpr std::string_view too_large_text = "transcript too large to spool";

// A conversation id that may name a spool file: 1 to 128 bytes, each an ASCII
// letter, digit, "_" or "-" (so never a path separator or a dot).
bool is_valid_conversation_id(std::string_view id);

// The "conversationId" of a meeting object when it is a string that satisfies
// the rule above; "invalid conversation id" otherwise (also for anything but an
// object).
Result<std::string> conversation_id_of(const nlohmann::json& conversation);

// "<dir>/<id>.json" for a valid id.
std::filesystem::path spool_file(const std::filesystem::path& dir, std::string_view id);

struct Options {
  // The uid of the database opened last in this process, the owner of the spool
  // when nobody is signed in (after a sign-out, the previous user's spool).
  std::function<std::optional<std::string>()> last_session_uid;
};

class Spool {
 public:
  // Options left empty take the process's own sources.
  explicit Spool(Options options = {});
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // The spool folder of the signed-in user (host.signed_in_uid), else of the user
  // opened last; it is not created. Errors: "no user id to spool under", or the
  // database path's own text ("invalid user id", "Failed to create profile dir:
  // ...").
  Result<std::filesystem::path> dir(const host::Host& host) const;

  // Writes or replaces the spool file of the meeting object `conversation` (its
  // "conversationId" names it) and answers the file's path. Creates the folder
  // (0700) when missing. Errors: "invalid conversation id" (also for anything but
  // an object), the folder's errors above, "create spool dir failed: {}",
  // "transcript too large to spool", "write spool failed: {}", "install spool
  // failed: {}". The first save, and after that a save at least 5 s after the last
  // line, writes "spool_written" to the persistence log.
  Result<std::filesystem::path> save(const host::Host& host, const nlohmann::json& conversation,
                                     std::string_view reason);

  // The meeting's spool file when it exists as a regular file (a symbolic link is
  // followed): "{id}.json", else the copy a merge has claimed ("{id}.json.merging")
  // or set aside ("{id}.json.failed"); nothing for an invalid id, an unresolvable
  // folder or no such file.
  std::optional<std::filesystem::path> status(const host::Host& host,
                                              std::string_view conversation_id) const;

  // The uid of the database opened last, if any.
  std::optional<std::string> last_session_uid() const;

 private:
  // Whether a "spool_written" line is due now; records the time when it is.
  bool take_log_turn(std::chrono::steady_clock::time_point now);

  Options options_;
  std::mutex log_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_log_;  // guarded by log_mutex_
};

// The process's spool, with the process's sources.
Spool& process_spool();

}  // namespace db::user_db::spool
