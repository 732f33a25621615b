/*
 * Writes one meeting at a time as a JSON file in a folder beside the user's database, and finds
 * such a copy again. A save checks the id, resolves the folder, writes a temporary file, flushes
 * it and renames it over the meeting's file, so a reader sees the previous copy or the new one,
 * never a half-written one. The merge in reconcile.cpp renames these files as it works, and the
 * lookup therefore tries its suffixes too. The only state that changes between calls is the time
 * of the last log line, under its own mutex.
 */
#include "db/user_db/spool/spool.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "core/json.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/reconcile.h"

namespace db::user_db::spool {
namespace {

std::string os_error(int err) { return std::strerror(err); }

using Fd = core::UniqueFd;

// Creates `dir` and its missing parents as private folders; an existing `dir`
// with looser permissions is made private.
Status make_private_dir(const std::filesystem::path& dir) {
  if (auto made = core::atomic_file::create_missing_dirs(dir); !made.has_value())
    return error(os_error(made.error().code));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return error(os_error(errno));
  if (!S_ISDIR(st.st_mode)) return error(os_error(ENOTDIR));
  // The mask takes in the setuid, setgid and sticky bits, so any difference from the private mode
  // is reset, a stricter mode included.
  if ((st.st_mode & 07777) != core::private_dir_mode &&
      ::chmod(dir.c_str(), core::private_dir_mode) != 0)
    return error(os_error(errno));
  return {};
}

// Writes `bytes` to `tmp` (created or truncated, 0600) and flushes it.
Status write_temp(const std::filesystem::path& tmp, std::string_view bytes) {
  // O_TRUNC drops what an interrupted save left under this name; O_NOFOLLOW makes the open fail on
  // a symbolic link instead of writing to its target.
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
               core::private_file_mode));
  if (fd.get() < 0) return error(os_error(errno));
  // A temporary file left by an older build keeps its mode through O_CREAT.
  if (::fchmod(fd.get(), core::private_file_mode) != 0) return error(os_error(errno));
  // One write may take only part of the bytes: the rest is tried again from where it stopped, and
  // an interrupted call repeats with nothing dropped.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Must come before the caller's rename: otherwise a crash could leave the final name pointing at
  // data that never reached the disk.
  if (::fsync(fd.get()) != 0) return error(os_error(errno));
  // Closed by hand so that a late error is reported; release() keeps the destructor from closing
  // the same descriptor number again.
  if (::close(fd.release()) != 0) return error(os_error(errno));
  return {};
}

// Makes a rename inside `dir` last through a power loss. Best effort: the file is already in
// place, so a failure is ignored.
void sync_dir(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

plog::PersistenceLog& log_of(const host::Host& host) {
  return host.persistence_log != nullptr ? *host.persistence_log : plog::process_log();
}

}  // namespace

// The id becomes a file name: without "/" or "." it can neither leave the folder nor imitate a
// suffix, so "a_1-b" passes and "../a" does not.
bool is_valid_conversation_id(std::string_view id) {
  if (id.empty() || id.size() > max_conversation_id_bytes) return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Result<std::string> conversation_id_of(const nlohmann::json& conversation) {
  if (!conversation.is_object()) return error(std::string(invalid_id_text));
  const auto id = conversation.find("conversationId");
  if (id == conversation.end() || !id->is_string() ||
      !is_valid_conversation_id(id->get_ref<const std::string&>()))
    return error(std::string(invalid_id_text));
  return id->get<std::string>();
}

// `id` must already have passed is_valid_conversation_id; nothing is checked here.
std::filesystem::path spool_file(const std::filesystem::path& dir, std::string_view id) {
  return dir / (std::string(id) + std::string(spool_file_extension));
}

Spool::Spool(Options options) : options_(std::move(options)) {
  if (!options_.last_session_uid) options_.last_session_uid = connection::last_session_uid;
}

std::optional<std::string> Spool::last_session_uid() const { return options_.last_session_uid(); }

// The signed-in user comes first, then the last session's, so a meeting can still be saved after
// sign-in is gone. The error from signed_in_uid is dropped in favour of the fallback.
Result<std::filesystem::path> Spool::dir(const host::Host& host) const {
  std::string uid;
  Result<std::string> signed_in = host.signed_in_uid
                                      ? host.signed_in_uid()
                                      : Result<std::string>(error(std::string(no_user_text)));
  if (signed_in.has_value()) {
    uid = std::move(*signed_in);
  } else if (std::optional<std::string> last = options_.last_session_uid()) {
    uid = std::move(*last);
  } else {
    return error(std::string(no_user_text));
  }
  BV_ASSIGN_OR_RETURN(const std::filesystem::path db_path,
                      encryption::user_brisvale_db_path(host, uid));
  return db_path.parent_path() / spool_dir_name;
}

// A refused call leaves last_log_ alone, so a steady run of saves still logs once per interval
// instead of pushing the next line back forever.
bool Spool::take_log_turn(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(log_mutex_);
  if (last_log_.has_value() && now - *last_log_ < spool_log_interval) return false;
  last_log_ = now;
  return true;
}

Result<std::filesystem::path> Spool::save(const host::Host& host,
                                          const nlohmann::json& conversation,
                                          std::string_view reason) {
  BV_ASSIGN_OR_RETURN(const std::string conversation_id, conversation_id_of(conversation));
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, dir(host));
  if (Status made = make_private_dir(folder); !made.has_value())
    return error("create spool dir failed: " + made.error());

  // Works on a copy: the caller's object stays as it was, and the three keys set below replace any
  // it had under those names.
  nlohmann::json stored = conversation;
  stored["version"] = 1;
  stored["reason"] = std::string(core::utf8::first_chars(reason, max_reason_chars));
  stored["spooledAt"] = host.clock->unix_millis();
  core::json::Writer writer(core::json::Style::compact);
  writer.tree(stored);  // object keys in ascending byte order
  const std::string bytes = writer.take();
  // Checked before the temporary file is opened, so an oversized meeting leaves its earlier copy
  // untouched.
  if (bytes.size() > max_spool_bytes) return error(std::string(too_large_text));

  const std::filesystem::path target = spool_file(folder, conversation_id);
  // In the same folder as the target, because rename replaces a file atomically only within one
  // file system.
  std::filesystem::path tmp = folder / (conversation_id + std::string(temp_file_extension));
  if (Status written = write_temp(tmp, bytes); !written.has_value()) {
    ::unlink(tmp.c_str());  // a partial copy of a transcript serves nobody
    return error("write spool failed: " + written.error());
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // Kept first, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(tmp.c_str());
    return error("install spool failed: " + os_error(err));
  }
  sync_dir(folder);

  // Reached only by a save that succeeded, so failures never use up a log turn.
  if (take_log_turn(host.clock->monotonic_now())) {
    const auto entries = stored.find("entries");
    const std::size_t entry_count =
        entries != stored.end() && entries->is_array() ? entries->size() : 0;
    log_of(host).event(
        "spool_written", plog::error_class(reason), options_.last_session_uid().value_or(""), "-",
        fmt::format("entries={} bytes={} reason={}", entry_count, bytes.size(), reason));
  }
  return target;
}

std::optional<std::filesystem::path> Spool::status(const host::Host& host,
                                                   std::string_view conversation_id) const {
  if (!is_valid_conversation_id(conversation_id)) return std::nullopt;
  const Result<std::filesystem::path> folder = dir(host);
  if (!folder.has_value()) return std::nullopt;
  // The meeting's copy as saved, as claimed by a merge under way, or as set
  // aside by a merge that could not read it: each is a copy the database lacks.
  const std::filesystem::path saved = spool_file(*folder, conversation_id);
  // For id "m1" this tries m1.json, m1.json.merging, then m1.json.failed. The plain name leads
  // because a save made during a merge lands there, newer than the claimed copy.
  for (const std::string_view suffix :
       {std::string_view(), claimed_extension, set_aside_extension}) {
    std::filesystem::path file = saved;
    file += suffix;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
  }
  return std::nullopt;
}

Spool& process_spool() {
  static auto* spool = new Spool();  // never destroyed: workers may save during exit
  return *spool;
}

}  // namespace db::user_db::spool
