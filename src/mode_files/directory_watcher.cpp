/*
 * Both stop calls return at once, whatever folder id they are given.
 */
#include "mode_files/directory_watcher.h"

namespace mode_files::directory_watcher {

void stop_watcher(std::string_view /*directory_id*/) {}

void stop_all_watchers() {}

}  // namespace mode_files::directory_watcher
