// The background indexing of a connected folder. index_directory() registers a
// run for the folder and starts it on the blocking pool without waiting: the
// run stats and fingerprints every listed file on 2 to 8 worker threads, writes
// each file's `mode_files` row and manifest from its own thread only (the one
// writer), keeps the folder's status ("indexing", then "indexed",
// "indexed_with_errors" or "index_failed") and reports progress to every window
// with "directory-index-status-changed" (a start event, every 20th handled file
// and the last, an end event). At the end it invalidates the mode's source
// snapshot and starts the folder's watcher.
//
// Each run owns a token in one process-wide registry keyed by folder id. A
// newer run for the same folder raises the older run's cancel flag when it
// replaces the entry, and a run removes the entry only while it still holds its
// own token, so a finishing older run never unregisters a newer one. A run
// that saw its token replaced leaves the folder's status, end event and
// watcher to the newer run.
//
// Threads: index_directory, cancel_indexing, is_indexing and is_cancelled may be
// called from any thread; each holds the registry lock for one map operation.
// run_directory_pipeline blocks. The writer writes the results that are ready
// in one transaction under one hold of the shared connection, and reports each
// file (log, event, hook) after the commit. The _on forms write under a lock the
// caller holds. Log tag "[DirectoryIndexer]".
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mode_files/app_handle.h"
#include "mode_files/storage/records.h"

namespace rag::storage {
class ConnectionLock;
}  // namespace rag::storage

namespace mode_files::directory_indexer {

inline constexpr std::string_view status_event = "directory-index-status-changed";

struct DirectoryIndexProgress {
  std::uint64_t indexed = 0;
  std::uint64_t total = 0;
};
constexpr auto json_record(core::json::Tag<DirectoryIndexProgress>) {
  using core::json::field;
  return core::json::record<DirectoryIndexProgress>(
      "DirectoryIndexProgress", field<&DirectoryIndexProgress::indexed>("indexed"),
      field<&DirectoryIndexProgress::total>("total"));
}

// The payload of status_event; every key is always written.
struct DirectoryIndexEvent {
  std::string directory_id;
  std::string file_id;
  std::string mode_id;
  std::string relative_path;
  std::optional<std::string> current_file;
  std::string status;
  std::int64_t char_count = 0;
  std::optional<std::string> error_message;
  DirectoryIndexProgress progress;
};
constexpr auto json_record(core::json::Tag<DirectoryIndexEvent>) {
  using core::json::field;
  return core::json::record<DirectoryIndexEvent>(
      "DirectoryIndexEvent", field<&DirectoryIndexEvent::directory_id>("directoryId"),
      field<&DirectoryIndexEvent::file_id>("fileId"),
      field<&DirectoryIndexEvent::mode_id>("modeId"),
      field<&DirectoryIndexEvent::relative_path>("relativePath"),
      field<&DirectoryIndexEvent::current_file>("currentFile"),
      field<&DirectoryIndexEvent::status>("status"),
      field<&DirectoryIndexEvent::char_count>("charCount"),
      field<&DirectoryIndexEvent::error_message>("errorMessage"),
      field<&DirectoryIndexEvent::progress>("progress"));
}

// One file's stat and fingerprint.
struct PreparedFile {
  std::string content_hash;
  std::uint64_t size_bytes = 0;
  // Milliseconds since the Unix epoch; 0 for a time before it.
  std::int64_t modified_at_ms = 0;
};

// A run's registration: its own cancel flag and a serial no other run shares.
struct RunToken {
  std::string directory_id;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t serial = 0;
};

// What a run may have replaced for tests; empty members take the defaults.
struct Hooks {
  // Stat and fingerprint of one file (runs on a worker thread).
  std::function<Result<PreparedFile>(const std::filesystem::path& folder,
                                     const storage::DirectoryFile& file)>
      prepare;
  // Called on the writer thread after each handled file with the count so far.
  std::function<void(std::uint64_t processed)> after_handled;
  // Replaces the folder's watcher start at the end of a run.
  std::function<void(const std::string& directory_id, const std::string& folder_path)>
      start_watcher;
  // Replaces the mode's snapshot invalidation.
  std::function<void(const app_handle::AppHandle& app, std::string_view mode_id)> invalidate_mode;
  // The processor count the worker count is derived from (system_processors).
  std::function<std::optional<unsigned>()> processors;
  // Called last by a run started with start_indexing, after its entry is gone.
  std::function<void()> finished;
};

// Registers a run (raising the cancel flag of a run it replaces) and starts it
// on the blocking pool; returns at once.
void index_directory(const app_handle::AppHandle& app, std::string_view directory_id);
// The same with parts of the run replaced.
void start_indexing(const app_handle::AppHandle& app, std::string_view directory_id, Hooks hooks);

// Raises the registered run's cancel flag; nothing without one.
void cancel_indexing(std::string_view directory_id);
// Whether a run is registered for the folder.
bool is_indexing(std::string_view directory_id);
// Whether a run is registered and its flag is raised.
bool is_cancelled(std::string_view directory_id);

// Registers a new run for the folder, raising the flag of the one it replaces.
RunToken register_run(std::string_view directory_id);
// Removes the folder's entry if it still holds `token`; answers whether it did.
bool drop_cancel_token(const RunToken& token);
// Whether the folder's entry still holds `token`.
bool owns_entry(const RunToken& token);

// clamp(processors - 2, 2, 8); 4 when the count is unknown.
unsigned worker_count(std::optional<unsigned> processors);
// The processors this process may run on; none when the system says nothing.
std::optional<unsigned> system_processors();

// The key/value pairs of the first five lines of /proc/meminfo's text: each
// line split at its first ":" with both sides trimmed; lines without one skipped.
std::vector<std::pair<std::string, std::string>> meminfo_pairs(std::string_view text);

// The status a run ends with: "indexed" when every listed file was handled
// without a failure, "indexed_with_errors" when some file failed or a
// cancellation stopped after at least one file, "index_failed" when nothing of
// a non-empty list was handled.
std::string_view final_status(std::uint64_t processed, std::uint64_t total, std::uint64_t failed);

// One run (blocking). Errors are the storage texts and "directory not found";
// a run that fails after writing "indexing" writes "index_failed" with the
// error text and sends an end event.
Status run_directory_pipeline(const app_handle::AppHandle& app, const RunToken& token,
                              const Hooks& hooks = {});

// Stat (following links) and fingerprint of folder/relative_path. Errors:
// "stat {path}: {system error}" (path quoted), "stat {path}: not a regular file",
// and the fingerprint's text.
Result<PreparedFile> prepare_file(const std::filesystem::path& folder,
                                  const storage::DirectoryFile& file);

// The file's `mode_files` row ("parsing", inserted or replaced by id).
Status insert_mode_file_row(const std::filesystem::path& folder,
                            const storage::DirectoryFile& file);
Status insert_mode_file_row_on(rag::storage::ConnectionLock& guard,
                               const std::filesystem::path& folder,
                               const storage::DirectoryFile& file);
// The row, then "ready" with the size as char_count, then the manifest.
// Errors: the row's text, "update status: {}", "update file manifest: {}".
Status store_prepared(const std::filesystem::path& folder, const storage::DirectoryFile& file,
                      const PreparedFile& prepared);
Status store_prepared_on(rag::storage::ConnectionLock& guard, const std::filesystem::path& folder,
                         const storage::DirectoryFile& file, const PreparedFile& prepared);
// The row, then "failed" with `message`; its own failures are only logged.
void record_failed_file(const std::filesystem::path& folder, const storage::DirectoryFile& file,
                        std::string_view message);
void record_failed_file_on(rag::storage::ConnectionLock& guard, const std::filesystem::path& folder,
                           const storage::DirectoryFile& file, std::string_view message);

void emit(const app_handle::AppHandle& app, const DirectoryIndexEvent& event);

}  // namespace mode_files::directory_indexer
