// The folder watcher's links to the mode-file storage and events: its folder,
// file and checkout rows on the shared per-user connection, the MIME table, the
// walk exclusions and the "directory-sync-updated" event. Start-up installs them
// (directory_watcher::set_links); tests of the watcher keep their fakes.
#pragma once
#include "mode_files/app_handle.h"
#include "mode_files/directory_watcher/links.h"

namespace mode_files::watcher_links {

// The watcher's links over the storage of mode_files::storage for `app`'s events.
directory_watcher::Links storage_links(const app_handle::AppHandle& app);

}  // namespace mode_files::watcher_links
