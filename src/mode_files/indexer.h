// Mode-file ingest: converting a stored document to text in the background,
// storing the text and status in its row and telling the windows each status
// with "mode-file-status-changed" ({fileId, modeId, status, charCount,
// errorMessage}); and the re-parse sweep at store start, which converts again
// every file stored under an older parser version and gives up (with a message
// to the user) on a file whose conversion stopped the application twice.
//
// Statuses: "parsing" (pending or running), "ready" (text stored),
// "attached" (no text; the file stays), "failed" (the reason in the row).
//
// Threads: ingest_file() and reindex_outdated_files() return at once; the work
// runs on the blocking pool. Each job is bound to the store session it began in
// (storage::JobScope): after a sign-out or a user switch its writes are refused.
// run_pipeline() and run_reindex_sweep() block. Log tags "[ModeFiles indexer]",
// "[ModeFiles reindex]".
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "mode_files/app_handle.h"

namespace mode_files::indexer {

inline constexpr std::string_view status_event = "mode-file-status-changed";
inline constexpr std::string_view interrupted_message =
    "Processing this file stopped the app twice, so it was skipped. Remove it and try another "
    "copy of the file.";

struct ModeFileStatusEvent {
  std::string file_id;
  std::string mode_id;
  std::string status;
  std::int64_t char_count = 0;
  std::optional<std::string> error_message;
};
constexpr auto json_record(core::json::Tag<ModeFileStatusEvent>) {
  using core::json::field;
  return core::json::record<ModeFileStatusEvent>(
      "ModeFileStatusEvent", field<&ModeFileStatusEvent::file_id>("fileId"),
      field<&ModeFileStatusEvent::mode_id>("modeId"), field<&ModeFileStatusEvent::status>("status"),
      field<&ModeFileStatusEvent::char_count>("charCount"),
      field<&ModeFileStatusEvent::error_message>("errorMessage"));
}

// True while a sweep runs.
std::atomic<bool>& reindex_running();

void ingest_file(const app_handle::AppHandle& app, std::string file_id);
void reindex_outdated_files(const app_handle::AppHandle& app);

Status run_pipeline(const app_handle::AppHandle& app, std::string_view file_id);
// How many files were listed for conversion again.
Result<std::size_t> run_reindex_sweep(const app_handle::AppHandle& app);

void fail(const app_handle::AppHandle& app, std::string_view file_id, std::string_view mode_id,
          std::string_view message);
void emit(const app_handle::AppHandle& app, const ModeFileStatusEvent& event);

}  // namespace mode_files::indexer
