#include "db/user_db/spool/reconcile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "core/unique_fd.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/line_log.h"
#include "db/user_db/spool/spool.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::spool {
namespace {

namespace fs = std::filesystem;
using core::json::Kind;
using core::json::Value;

// How a failed file is handled.
enum class FailureKind {
  unreadable,  // the file could not be read: it stays for a later pass
  content,     // it can never merge as it is: it is set aside
  database,    // the database failed: it stays, and the pass ends
};

struct FileFailure {
  FailureKind kind;
  std::string text;
};

// A JSON integer greater than 0 that fits a signed 64-bit integer.
std::optional<std::int64_t> positive_integer(std::optional<Value> value) {
  if (!value.has_value() || value->kind() != Kind::unsigned_integer) return std::nullopt;
  const std::uint64_t n = value->as_unsigned();
  if (n == 0 || n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return static_cast<std::int64_t>(n);
}

// The first "_"-separated part of at least 12 ASCII digits, when it fits.
std::optional<std::int64_t> id_time(std::string_view id) {
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find('_', start);
    if (end == std::string_view::npos) end = id.size();
    const std::string_view part = id.substr(start, end - start);
    start = end + 1;
    if (part.size() < 12 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

plog::PersistenceLog& plog_of(const host::Host& host) {
  return host.persistence_log != nullptr ? *host.persistence_log : plog::process_log();
}

std::string reconciled_payload(std::string_view conversation_id, std::size_t entries) {
  core::json::Writer writer(core::json::Style::compact);
  writer.begin_object();
  writer.key("conversationId");
  writer.string(conversation_id);
  writer.key("entries");
  writer.unsigned_integer(entries);
  writer.end_object();
  return writer.take();
}

// Merges one spool file into the database, or says why it did not.
struct Merged {
  std::string conversation_id;
  std::size_t entries = 0;
};

std::unexpected<FileFailure> fail(FailureKind kind, std::string text) {
  return std::unexpected(FileFailure{kind, std::move(text)});
}

// Merges one meeting object of the spool's form into the database.
std::expected<Merged, FileFailure> merge_spool(const Value spool,
                                               platform::sqlite::Connection& connection,
                                               const TranscriptAppender& append) {
  const std::optional<Value> id = spool.find("conversationId");
  if (!id.has_value() || id->kind() != Kind::string || !is_valid_conversation_id(id->as_string()))
    return fail(FailureKind::content, std::string(invalid_id_text));
  const std::string conversation_id(id->as_string());

  nlohmann::json entries = nlohmann::json::array();
  if (const std::optional<Value> given = spool.find("entries");
      given.has_value() && given->kind() == Kind::array)
    entries = given->raw();
  const std::size_t entry_count = entries.size();

  const SpoolTimes times = spool_times(conversation_id, spool);
  std::string title(recovered_title);
  if (const std::optional<Value> given = spool.find("title");
      given.has_value() && given->kind() == Kind::string &&
      !core::utf8::is_blank(given->as_string()))
    title = given->as_string();

  nlohmann::json record = nlohmann::json::object();
  record["conversationId"] = conversation_id;
  record["title"] = std::move(title);
  record["createdAt"] = times.created_at;
  record["updatedAt"] = times.updated_at;
  if (const std::optional<Value> meeting = spool.find("meetingId"))
    record["meetingId"] = meeting->raw();
  record["transcriptEntries"] = std::move(entries);
  Result<TranscriptBatch> batch = core::json::read<TranscriptBatch>(Value(record));
  if (!batch.has_value())
    return fail(FailureKind::content, "progress build failed: " + std::move(batch).error());

  if (auto appended = append(connection, *batch); !appended.has_value()) {
    return fail(appended.error().batch_is_invalid ? FailureKind::content : FailureKind::database,
                std::move(appended.error().text));
  }

  if (const std::optional<Value> summary = spool.find("summary");
      summary.has_value() && summary->kind() == Kind::string &&
      !core::utf8::is_blank(summary->as_string())) {
    const auto restore = [&]() -> Status {
      BV_ASSIGN_OR_RETURN(auto update,
                          connection.prepare("UPDATE conversations SET summary = ?1 WHERE id = ?2 "
                                             "AND (summary IS NULL OR summary = '')"));
      BV_TRY(update.bind_text(1, summary->as_string()));
      BV_TRY(update.bind_text(2, conversation_id));
      BV_TRY(update.step());
      return {};
    };
    if (Status restored = restore(); !restored.has_value())
      return fail(FailureKind::database, "summary restore failed: " + restored.error());
  }

  return Merged{conversation_id, entry_count};
}

std::expected<Merged, FileFailure> merge_file(const fs::path& file,
                                              platform::sqlite::Connection& connection,
                                              const TranscriptAppender& append) {
  std::expected<std::string, core::whole_file::ReadError> bytes = core::whole_file::read(file);
  if (!bytes.has_value())
    return fail(FailureKind::unreadable, core::whole_file::error_text(bytes.error()));
  Result<core::json::Document> parsed = core::json::parse(*bytes);
  if (!parsed.has_value())
    return fail(FailureKind::content, "parse failed: " + std::move(parsed).error());
  return merge_spool(parsed->root(), connection, append);
}

// The lines of a line log as one meeting object: the card as the last readable
// line of the meeting gives it, and the entries of all those lines in order,
// each entry id once. A line that cannot be read (cut off by a crash in the
// middle of a write) or that names another meeting is passed over. Nothing
// when no line can be read.
std::optional<nlohmann::json> fold_line_log(std::string_view bytes) {
  std::optional<nlohmann::json> meeting;
  std::string conversation_id;
  nlohmann::json entries = nlohmann::json::array();
  std::set<std::string, std::less<>> ids;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view text = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    Result<core::json::Document> parsed = core::json::parse(text);
    if (!parsed.has_value()) continue;
    const Value line = parsed->root();
    if (line.kind() != Kind::object) continue;
    const std::optional<Value> id = line.find("conversationId");
    if (!id.has_value() || id->kind() != Kind::string || !is_valid_conversation_id(id->as_string()))
      continue;
    if (meeting.has_value() && id->as_string() != conversation_id) continue;
    conversation_id = id->as_string();
    if (const std::optional<Value> given = line.find("entries");
        given.has_value() && given->kind() == Kind::array) {
      for (std::size_t i = 0; i < given->size(); ++i) {
        const nlohmann::json& entry = given->at(i).raw();
        if (!is_storable_entry(entry)) continue;
        const auto entry_id = entry.find("id");
        if (entry_id != entry.end() && entry_id->is_string() &&
            !ids.insert(entry_id->get<std::string>()).second)
          continue;
        entries.push_back(entry);
      }
    }
    meeting = line.raw();
  }
  if (!meeting.has_value()) return std::nullopt;
  (*meeting)["entries"] = std::move(entries);
  return meeting;
}

// A line log as a pass holds it: open, with the exclusive lock, read.
struct HeldLog {
  core::UniqueFd fd;
  std::string bytes;
};

// Takes a line log for merging: nothing when its writer still holds it (its
// meeting runs), or when it cannot be opened or read now (a later pass tries).
std::optional<HeldLog> hold_line_log(const fs::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.is_open()) return std::nullopt;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return std::nullopt;
  // A log is written up to the spool's bound; the bytes past it are not read
  // (the line they cut is passed over).
  HeldLog held{std::move(fd), {}};
  held.bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_spool_bytes));
  std::size_t got = 0;
  while (got < held.bytes.size()) {
    const ssize_t n = ::read(held.fd.get(), held.bytes.data() + got, held.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  held.bytes.resize(got);
  return held;
}

// Returns a claimed file that was not merged to its spool name, unless a save has
// made a new spool file meanwhile: that one holds the whole meeting as saved
// later, and the claimed copy stays claimed for the next pass to merge first.
void put_back(const fs::path& claimed, const fs::path& original) {
  // When it fails, the file is kept under its claimed name.
  (void)::renameat2(AT_FDCWD, claimed.c_str(), AT_FDCWD, original.c_str(), RENAME_NOREPLACE);
}

}  // namespace

SpoolTimes spool_times(std::string_view conversation_id, Value spool) {
  std::optional<std::int64_t> earliest;
  std::optional<std::int64_t> latest;
  if (const std::optional<Value> entries = spool.find("entries");
      entries.has_value() && entries->kind() == Kind::array) {
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const Value entry = entries->at(i);
      if (entry.kind() != Kind::object) continue;
      if (const auto stamp = positive_integer(entry.find("timestamp"))) {
        earliest = std::min(earliest.value_or(*stamp), *stamp);
        latest = std::max(latest.value_or(*stamp), *stamp);
      }
    }
  }
  SpoolTimes times;
  if (const auto given = positive_integer(spool.find("createdAt"))) {
    times.created_at = *given;
  } else if (const auto from_id = id_time(conversation_id)) {
    times.created_at = *from_id;
  } else {
    times.created_at = earliest.value_or(0);
  }
  if (const auto given = positive_integer(spool.find("updatedAt"))) {
    times.updated_at = *given;
  } else {
    times.updated_at = latest.value_or(times.created_at);
  }
  times.updated_at = std::max(times.updated_at, times.created_at);
  return times;
}

Reconciler::Reconciler(ReconcileHooks hooks) : hooks_(std::move(hooks)) {}

void Reconciler::set_hooks(ReconcileHooks hooks) {
  std::lock_guard lock(hooks_mutex_);
  hooks_ = std::move(hooks);
}

void Reconciler::set_appender(TranscriptAppender append) {
  std::lock_guard lock(hooks_mutex_);
  hooks_.append = std::move(append);
}

void Reconciler::set_emitter(EventEmitter emit) {
  std::lock_guard lock(hooks_mutex_);
  hooks_.emit = std::move(emit);
}

ReconcileHooks Reconciler::hooks() const {
  std::lock_guard lock(hooks_mutex_);
  return hooks_;
}

PassSummary Reconciler::reconcile_into(const host::Host& host, const fs::path& db_path,
                                       const std::string& uid,
                                       platform::sqlite::Connection& connection) {
  PassSummary summary;
  if (!db_path.has_parent_path()) return summary;
  const fs::path folder = db_path.parent_path() / spool_dir_name;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return summary;

  std::unique_lock pass(pass_mutex_, std::try_to_lock);
  if (!pass.owns_lock()) {
    summary.outcome = PassSummary::Outcome::busy;
    return summary;
  }
  {
    std::lock_guard lock(backoff_mutex_);
    if (last_failure_.has_value() &&
        host.clock->monotonic_now() - *last_failure_ < reconcile_backoff) {
      summary.outcome = PassSummary::Outcome::backing_off;
      return summary;
    }
  }
  const ReconcileHooks hooks = this->hooks();
  if (!hooks.append) {
    summary.outcome = PassSummary::Outcome::no_appender;
    return summary;
  }
  summary.outcome = PassSummary::Outcome::ran;

  // The listing is taken whole first: the pass removes and renames files. Files
  // already claimed were left by a pass that did not end (one pass runs at a
  // time); they are merged first, as they are older than any spool file.
  std::vector<fs::path> claimed;
  std::vector<fs::path> files;
  std::vector<fs::path> line_logs;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) break;
    const fs::path& path = listing->path();
    if (path.extension() == spool_file_extension) files.push_back(path);
    if (path.extension() == claimed_extension && path.stem().extension() == spool_file_extension)
      claimed.push_back(path);
    if (path.extension() == line_log_extension) line_logs.push_back(path);
  }
  // Claimed before it is read: a save that lands from here on writes a new
  // spool file beside the claimed one.
  for (const fs::path& file : files) {
    fs::path claim = file;
    claim += claimed_extension;
    // An unmerged claimed copy of the same meeting keeps its place; this file
    // waits for the next pass.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, claim.c_str(), RENAME_NOREPLACE) == 0)
      claimed.push_back(std::move(claim));
  }

  plog::PersistenceLog& log = plog_of(host);
  const auto report_merged = [&](const Merged& merged) {
    ++summary.merged;
    logging::write("[Spool] reconciled id={} entries={}", merged.conversation_id, merged.entries);
    log.event("spool_reconciled", "info", uid, "-", fmt::format("entries={}", merged.entries));
    if (hooks.emit) {
      try {
        hooks.emit(reconciled_event, reconciled_payload(merged.conversation_id, merged.entries));
      } catch (...) {
        // An announcement that fails changes nothing about the merge.
      }
    }
  };
  // Reports a failed file and sets it aside when its content can never merge;
  // answers whether the pass goes on.
  const auto report_failure = [&](const FileFailure& failure, const fs::path& file,
                                  const fs::path& original) {
    ++summary.failed;
    {
      std::lock_guard lock(backoff_mutex_);
      last_failure_ = host.clock->monotonic_now();
    }
    const std::string_view failure_class = plog::error_class(failure.text);
    log.event("spool_reconcile_failed", failure_class, uid, "-", failure.text);
    if (failure.kind == FailureKind::content) {
      fs::path aside = original;
      aside += set_aside_extension;
      std::error_code rename_error;
      fs::rename(file, aside, rename_error);
      if (!rename_error) {
        ++summary.set_aside;
        log.event("spool_set_aside", failure_class, uid, "-",
                  fmt::format("file={}", aside.filename().string()));
      }
    }
    return failure.kind != FailureKind::database;
  };

  for (const fs::path& file : claimed) {
    // The spool file's own name, for what is set aside or put back.
    const fs::path original = file.parent_path() / file.stem();
    std::expected<Merged, FileFailure> merged = merge_file(file, connection, hooks.append);
    if (merged.has_value()) {
      std::error_code ignored;
      fs::remove(file, ignored);
      report_merged(*merged);
      continue;
    }
    const bool go_on = report_failure(merged.error(), file, original);
    if (merged.error().kind != FailureKind::content) put_back(file, original);
    if (!go_on) {
      // The files not tried yet go back as they were, and the line logs wait.
      for (auto rest = std::find(claimed.begin(), claimed.end(), file) + 1; rest != claimed.end();
           ++rest) {
        put_back(*rest, rest->parent_path() / rest->stem());
      }
      return summary;
    }
  }

  // After the spool files: a spool file holds its whole meeting in order, a line
  // log only the lines of one run, so the card's order is the spool file's.
  for (const fs::path& file : line_logs) {
    std::optional<HeldLog> held = hold_line_log(file);
    if (!held.has_value()) continue;
    std::optional<nlohmann::json> meeting = fold_line_log(held->bytes);
    if (!meeting.has_value()) {
      // A log whose writer ended before its first line holds nothing to merge.
      if (held->bytes.empty()) {
        ::unlink(file.c_str());
        continue;
      }
      if (!report_failure({FailureKind::content, "parse failed: no readable line"}, file, file))
        return summary;
      continue;
    }
    std::expected<Merged, FileFailure> merged =
        merge_spool(Value(*meeting), connection, hooks.append);
    if (merged.has_value()) {
      // Removed while the lock is held: no writer appends to it any more.
      ::unlink(file.c_str());
      report_merged(*merged);
      continue;
    }
    if (!report_failure(merged.error(), file, file)) return summary;
  }
  return summary;
}

Reconciler& process_reconciler() {
  static auto* reconciler = new Reconciler();  // never destroyed: opens may run during exit
  return *reconciler;
}

void reconcile_into(const host::Host& host, const fs::path& db_path, const std::string& uid,
                    platform::sqlite::Connection& connection) {
  try {
    process_reconciler().reconcile_into(host, db_path, uid, connection);
  } catch (...) {
    // The merge never fails the open; files that were not merged wait for the next.
  }
}

}  // namespace db::user_db::spool
