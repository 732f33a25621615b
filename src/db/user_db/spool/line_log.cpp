/*
 * Keeps the shown lines of one meeting at a time in an append-only file, one JSON object per line.
 * append() opens a log when none is open for that meeting, writes the line and flushes it to disk
 * before it reports success; close() ends the log and removes its file if the meeting was stored.
 * A mutex guards the single open log, and a shared file lock, held as long as the descriptor is
 * open, marks the file as in use.
 */
#include "db/user_db/spool/line_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/atomic_file.h"
#include "core/crypto.h"
#include "core/json.h"

namespace db::user_db::spool {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) { return std::strerror(err); }

// 16 random hexadecimal digits: a log of one run of one meeting.
std::string run_tag() {
  const Result<std::vector<std::uint8_t>> bytes = core::crypto::random_bytes(8);
  std::string tag;
  static constexpr char digits[] = "0123456789abcdef";
  for (const std::uint8_t b : bytes.value_or(std::vector<std::uint8_t>(8, 0))) {
    // The high half of the byte comes first: 0xA7 gives 10 and 7, so "a7".
    tag += digits[b >> 4];
    tag += digits[b & 0x0F];
  }
  return tag;
}

}  // namespace

// Both signed and unsigned integers pass as a timestamp; a number with a fraction part, even 1.0,
// does not.
bool is_storable_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return false;
  const auto text = entry.find("text");
  const auto timestamp = entry.find("timestamp");
  return text != entry.end() && text->is_string() && timestamp != entry.end() &&
         timestamp->is_number_integer();
}

Result<LineLogs::Open> LineLogs::create(const fs::path& folder,
                                        std::string_view conversation_id) const {
  // A merge that met the new file before its lock was taken may have removed
  // it (an empty log is nobody's): then it is made again under another name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::path path = folder / fmt::format("{}.{}{}", conversation_id, run_tag(), line_log_extension);
    // O_EXCL means that an existing file is never taken over; a name in use leads to another tag.
    // O_APPEND places each write at the current end, which append() relies on after it has cut a
    // failed line off.
    core::UniqueFd fd(::open(path.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                             core::private_file_mode));
    if (!fd.is_open()) {
      if (errno == EEXIST) continue;
      return error("write spool failed: " + errno_text(errno));
    }
    int locked = 0;
    do {
      locked = ::flock(fd.get(), LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return error("write spool failed: " + errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error("write spool failed: " + errno_text(errno));
    // A link count of 0 means the name was removed before the lock was held. Lines written to this
    // descriptor would vanish when it closes.
    if (st.st_nlink == 0) continue;
    return Open{std::string(conversation_id), std::move(path), std::move(fd), 0};
  }
  return error("write spool failed: " + errno_text(EEXIST));
}

Result<fs::path> LineLogs::append(const host::Host& host, const Spool& spool,
                                  const nlohmann::json& conversation, const nlohmann::json& entry) {
  BV_ASSIGN_OR_RETURN(const std::string conversation_id, conversation_id_of(conversation));
  if (!is_storable_entry(entry)) return error(std::string(invalid_entry_text));

  // Each line repeats the conversation's fields with a single entry, so it can be read without the
  // lines before it. Any entries already in the conversation are replaced in this copy.
  nlohmann::json line = conversation;
  line["entries"] = nlohmann::json::array({entry});
  line["version"] = 1;
  line["spooledAt"] = host.clock->unix_millis();
  core::json::Writer writer(core::json::Style::compact);
  writer.tree(line);  // object keys in ascending byte order, as in a spool file
  std::string bytes = writer.take();
  bytes += '\n';
  // The limit includes the line feed. It is checked before the mutex is taken, so a refused line
  // leaves the open log as it was.
  if (bytes.size() > max_line_bytes) return error(std::string(too_large_text));

  std::lock_guard lock(mutex_);
  // Only one log is open at a time. Changing to another meeting closes the first log but leaves
  // its file; returning to that meeting later starts a new file with a new tag.
  if (open_.has_value() && open_->conversation_id != conversation_id) open_.reset();
  if (!open_.has_value()) {
    BV_ASSIGN_OR_RETURN(const fs::path folder, spool.dir(host));
    if (Status made = core::atomic_file::ensure_dir(folder); !made.has_value())
      return error("create spool dir failed: " + made.error());
    BV_ASSIGN_OR_RETURN(Open created, create(folder, conversation_id));
    open_ = std::move(created);
  }
  if (open_->bytes + bytes.size() > max_spool_bytes) return error(std::string(too_large_text));
  Status written = core::atomic_file::write_all(open_->fd.get(), bytes);
  // The line counts as written only after fdatasync(), so an answered path means the data was
  // flushed and not just buffered.
  if (written.has_value() && ::fdatasync(open_->fd.get()) != 0) written = error(errno_text(errno));
  if (!written.has_value()) {
    // A part of the line would join the next one and spoil both.
    if (::ftruncate(open_->fd.get(), static_cast<off_t>(open_->bytes)) != 0) open_.reset();
    return error("write spool failed: " + written.error());
  }
  open_->bytes += bytes.size();
  return open_->path;
}

Status LineLogs::close(std::string_view conversation_id, bool stored) {
  std::lock_guard lock(mutex_);
  // Closing a meeting that has no open log is a success, so a repeated close does nothing.
  if (!open_.has_value() || open_->conversation_id != conversation_id) return {};
  // Removed while the lock is still held: no merge reads it meanwhile.
  if (stored && ::unlink(open_->path.c_str()) != 0 && errno != ENOENT) {
    // Saved first, because reset() closes the descriptor and may change errno.
    const int err = errno;
    open_.reset();
    return error("remove spool failed: " + errno_text(err));
  }
  open_.reset();
  return {};
}

// Answers a copy made under the mutex, as another thread may replace the open log right
// afterwards.
std::optional<fs::path> LineLogs::open_path() const {
  std::lock_guard lock(mutex_);
  if (!open_.has_value()) return std::nullopt;
  return open_->path;
}

LineLogs& process_line_logs() {
  static auto* logs = new LineLogs();  // never destroyed: workers may append during exit
  return *logs;
}

}  // namespace db::user_db::spool
