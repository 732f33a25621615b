// The watchers of connected folders. stop_watcher() stops one folder's watcher,
// stop_all_watchers() every one; neither waits for the watcher threads. Until
// the folder watcher lands there are no watchers and both do nothing.
// Threads: any; neither blocks.
#pragma once
#include <string_view>

namespace mode_files::directory_watcher {

void stop_watcher(std::string_view directory_id);
void stop_all_watchers();

}  // namespace mode_files::directory_watcher
