/*
 * Takes a stored file row through conversion to a final status, for one upload or for a sweep over
 * rows from an older parser version. Both background entry points take a job ticket on the calling
 * thread; a pool job then opens a JobScope from it and runs the blocking pipeline. The pipeline
 * reads the row, checks the disk, converts, stores the text and sets the status, and it tries to
 * write the row before it sends the matching event. One process-wide atomic flag keeps two
 * background sweeps from overlapping.
 */
#include "mode_files/indexer.h"

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/conversion.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/file_rows.h"

namespace mode_files::indexer {
namespace {

constexpr std::string_view parser_prefix = "parser: ";
// Matched as a substring of the conversion error, so it has to agree with the converter's wording.
// If the two drift apart, files without text end as "failed" instead of "attached".
constexpr std::string_view no_text = "file produced no text content";

// The job is taken by value so that the coroutine frame owns it after the caller has returned. The
// pool's result is dropped here, so a job has to log its own errors.
boost::asio::awaitable<void> run_on_pool(std::function<void()> job) {
  (void)co_await core::async::run_blocking(std::move(job));
}

// Starts `job` on the blocking pool without waiting for it.
void start_on_pool(std::function<void()> job) {
  (void)core::async::runtime().spawn(run_on_pool(std::move(job)));
}

// Loops because an error can carry the prefix more than once: "parser: parser: bad zip" becomes
// "bad zip". A prefix further inside the message stays.
std::string strip_parser_prefix(std::string message) {
  while (message.starts_with(parser_prefix)) message.erase(0, parser_prefix.size());
  return message;
}

}  // namespace

std::atomic<bool>& reindex_running() {
  static std::atomic<bool> running{false};
  return running;
}

// A failed send is logged and goes no further, so the outcome of a conversion does not depend on
// the event being delivered.
void emit(const app_handle::AppHandle& app, const ModeFileStatusEvent& event) {
  if (Status sent = app.send(status_event, core::json::write(event)); !sent.has_value()) {
    logging::write("[ModeFiles indexer] emit {} failed: {}", status_event, sent.error());
  }
}

// Writes the row, then sends the event even if that write failed, so the windows still learn of
// the failure. It returns nothing; the pipeline passes its own error on after calling it.
void fail(const app_handle::AppHandle& app, std::string_view file_id, std::string_view mode_id,
          std::string_view message) {
  const std::optional<std::string> text{std::string(message)};
  if (Status written = storage::update_file_status(file_id, "failed", 0, text);
      !written.has_value()) {
    logging::write("[ModeFiles indexer] secondary failure marking {} as failed: {}", file_id,
                   written.error());
  }
  emit(app, {.file_id = std::string(file_id),
             .mode_id = std::string(mode_id),
             .status = "failed",
             .char_count = 0,
             .error_message = text});
}

Status run_pipeline(const app_handle::AppHandle& app, std::string_view file_id) {
  // A failed lookup or a missing row returns without fail(), since there is no row to mark and no
  // mode id for the event.
  BV_ASSIGN_OR_RETURN(const std::optional<storage::ModeFile> row, storage::get_file(file_id));
  if (!row.has_value()) return error(fmt::format("file row not found: {}", file_id));
  // The error_code overloads report file system errors without throwing. A path that cannot be
  // examined, for example below a directory without search permission, is treated like a missing
  // file.
  std::error_code ec;
  (void)std::filesystem::status(row->local_path, ec);
  if (ec || !std::filesystem::exists(row->local_path, ec)) {
    const std::string message =
        fmt::format("source file missing on disk: {}", core::debug_text::quoted(row->local_path));
    fail(app, row->id, row->mode_id, message);
    return error(message);
  }
  Result<std::string> text = conversion::parse_to_text(row->local_path, row->mime);
  if (!text.has_value()) {
    const std::string message = strip_parser_prefix(std::move(text).error());
    // A file without text is a normal outcome: the message is kept as the reason, the count is 0
    // and the function returns success, so ingest_file() logs no failure. The event goes out even
    // if the row write fails.
    if (message.find(no_text) != std::string::npos) {
      logging::write("[ModeFiles indexer] {} has no extractable text, marking as attached",
                     row->id);
      if (Status written = storage::update_file_status(row->id, "attached", 0, message);
          !written.has_value()) {
        logging::write("[ModeFiles indexer] secondary failure marking {} as attached: {}", row->id,
                       written.error());
      }
      emit(app, {.file_id = row->id,
                 .mode_id = row->mode_id,
                 .status = "attached",
                 .char_count = 0,
                 .error_message = message});
      return {};
    }
    fail(app, row->id, row->mode_id, message);
    return error(message);
  }
  // Counts characters, not bytes: "é" in its two-byte UTF-8 form adds 1.
  const auto chars = static_cast<std::int64_t>(core::utf8::char_count(*text));
  // The text goes in before the status, so a failure here ends in "failed" and this function never
  // marks a row "ready" whose text was not stored.
  if (Status stored = storage::update_file_converted_text(row->id, *text); !stored.has_value()) {
    const std::string message = fmt::format("store converted text: {}", stored.error());
    fail(app, row->id, row->mode_id, message);
    return error(message);
  }
  logging::write("[ModeFiles indexer] {} \xE2\x86\x92 {} chars stored", row->id, chars);
  if (Status ready = storage::update_file_status(row->id, "ready", chars, std::nullopt);
      !ready.has_value()) {
    const std::string message = fmt::format("set status ready: {}", ready.error());
    fail(app, row->id, row->mode_id, message);
    return error(message);
  }
  emit(app, {.file_id = row->id,
             .mode_id = row->mode_id,
             .status = "ready",
             .char_count = chars,
             .error_message = std::nullopt});
  return {};
}

void ingest_file(const app_handle::AppHandle& app, std::string file_id) {
  // Taken before the job is queued, because the pool may run it only after a user switch; a ticket
  // taken there would belong to the wrong session. Without a ticket the call ends with a log line.
  Result<storage::JobTicket> ticket = storage::begin_job();
  if (!ticket.has_value()) {
    logging::write("[ModeFiles indexer] ingest failed for {}: {}", file_id, ticket.error());
    return;
  }
  start_on_pool([app, file_id = std::move(file_id), ticket = *ticket] {
    const storage::JobScope scope(ticket);
    if (Status done = run_pipeline(app, file_id); !done.has_value()) {
      logging::write("[ModeFiles indexer] ingest failed for {}: {}", file_id, done.error());
    }
  });
}

Result<std::size_t> run_reindex_sweep(const app_handle::AppHandle& app) {
  // Runs before the list is read, so the list already reflects the rows changed here. An error is
  // logged and the sweep goes on, whereas an error from the listing ends it.
  Result<std::int64_t> interrupted =
      storage::fail_interrupted_reingests(conversion::parser_version, interrupted_message);
  if (!interrupted.has_value()) {
    logging::write("[ModeFiles reindex] marking interrupted files failed: {}", interrupted.error());
  } else if (*interrupted > 0) {
    logging::write("[ModeFiles reindex] {} file(s) failed after an interrupted retry",
                   *interrupted);
  }
  BV_ASSIGN_OR_RETURN(const std::vector<std::string> ids,
                      storage::files_with_parser_version_below(conversion::parser_version));
  if (!ids.empty()) {
    logging::write(
        "[ModeFiles reindex] {} file(s) ingested with an older parser \xE2\x80\x94 re-ingesting",
        ids.size());
  }
  // Files are handled one by one, and trouble with one does not stop the rest. The pipeline's
  // result is ignored because it records failures in the row itself. The return value counts
  // listed files, skipped ones included: three ids with one row gone still give 3.
  for (const std::string& id : ids) {
    Result<std::optional<storage::ModeFile>> row = storage::get_file(id);
    if (!row.has_value() || !row->has_value()) continue;
    // The row says "parsing" before conversion begins, so stored state and event agree while the
    // work runs. If this write is refused, the file is not converted.
    if (Status reset = storage::update_file_status(id, "parsing", 0, std::nullopt);
        !reset.has_value()) {
      logging::write("[ModeFiles reindex] status reset failed for {}: {}", id, reset.error());
      continue;
    }
    emit(app, {.file_id = id,
               .mode_id = (*row)->mode_id,
               .status = "parsing",
               .char_count = 0,
               .error_message = std::nullopt});
    (void)run_pipeline(app, id);
  }
  return ids.size();
}

void reindex_outdated_files(const app_handle::AppHandle& app) {
  bool expected = false;
  // Only one of several simultaneous callers can turn false into true; the others return at once.
  // From here on every path has to clear the flag, or no later sweep could start.
  if (!reindex_running().compare_exchange_strong(expected, true)) return;
  Result<storage::JobTicket> ticket = storage::begin_job();
  if (!ticket.has_value()) {
    reindex_running().store(false, std::memory_order_release);
    logging::write("[ModeFiles reindex] sweep failed: {}", ticket.error());
    return;
  }
  start_on_pool([app, ticket = *ticket] {
    // Declared outside the inner block so that the result outlives the JobScope. The scope has to
    // end before the flag is cleared, otherwise a new sweep could start while this job is still
    // open.
    Result<std::size_t> listed;
    {
      const storage::JobScope scope(ticket);
      listed = run_reindex_sweep(app);
    }
    reindex_running().store(false, std::memory_order_release);
    if (!listed.has_value()) {
      logging::write("[ModeFiles reindex] sweep failed: {}", listed.error());
    } else if (*listed > 0) {
      logging::write("[ModeFiles reindex] sweep complete: {} file(s) re-ingested", *listed);
    }
  });
}

}  // namespace mode_files::indexer
