#include "mode_files/source_snapshot.h"

#include <nlohmann/json.hpp>

#include "logging/logging.h"
#include "mode_files/storage/directory_rows.h"

namespace mode_files::source_snapshot {
namespace {

void send(const app_handle::AppHandle& app, std::string_view event, const nlohmann::json& payload) {
  if (Status sent = app.send(event, payload.dump()); !sent.has_value()) {
    logging::write("[Snapshot] emit {} failed: {}", event, sent.error());
  }
}

}  // namespace

void invalidate_mode(const app_handle::AppHandle& app, std::string_view mode_id) {
  emit_invalidations(app, {std::string(mode_id)});
}

void emit_invalidations(const app_handle::AppHandle& app, const std::set<std::string>& mode_ids) {
  for (const std::string& id : mode_ids) {
    if (id.empty()) continue;
    logging::write("[Snapshot] invalidated mode={}", id);
    send(app, "source-snapshot-invalidated", {{"modeId", id}});
  }
}

void emit_directory_sync_updated(const app_handle::AppHandle& app, std::string_view directory_id) {
  Result<std::optional<storage::ModeDirectory>> folder = storage::get_directory(directory_id);
  if (!folder.has_value() || !folder->has_value()) return;
  nlohmann::ordered_json payload;
  payload["directoryId"] = std::string(directory_id);
  payload["modeId"] = (*folder)->mode_id;
  if (Status sent = app.send("directory-sync-updated", payload.dump()); !sent.has_value()) {
    logging::write("[Snapshot] emit directory-sync-updated failed: {}", sent.error());
  }
}

std::set<std::string> drain() { return {}; }

}  // namespace mode_files::source_snapshot
