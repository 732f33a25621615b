// What a mode's sources look like to the models, as far as mode files need it:
// marking a mode's sources stale (and telling the windows with
// "source-snapshot-invalidated" {"modeId"}), and telling them that a connected
// folder's sync information changed ("directory-sync-updated" {"directoryId",
// "modeId"}, only while the folder row exists). Until the source-snapshot cache
// lands there is nothing cached, so drain() answers no modes.
// Threads: any; emit_directory_sync_updated reads the folder row (blocking).
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "mode_files/app_handle.h"

namespace mode_files::source_snapshot {

void invalidate_mode(const app_handle::AppHandle& app, std::string_view mode_id);
// "source-snapshot-invalidated" for each non-empty id ("*": every mode).
void emit_invalidations(const app_handle::AppHandle& app, const std::set<std::string>& mode_ids);
void emit_directory_sync_updated(const app_handle::AppHandle& app, std::string_view directory_id);
// Empties the snapshot cache and returns the modes it held.
std::set<std::string> drain();

}  // namespace mode_files::source_snapshot
