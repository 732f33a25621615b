// The folders an outside AI client may never attach, nor any folder inside them
// or holding them: the user's application data and configuration, the per-user
// library folders, and the system's own folders. The list is built afresh at
// each call from the environment; every candidate is canonicalised and one that
// does not exist is left out.
//
// On Linux the per-user candidates are the XDG folders: data ($XDG_DATA_HOME,
// else ~/.local/share, twice: it is also the local data folder), configuration
// ($XDG_CONFIG_HOME, else ~/.config), ~/Library, then ~/.local, the cache
// ($XDG_CACHE_HOME, else ~/.cache) and the state folder ($XDG_STATE_HOME, else
// ~/.local/state). The system candidates are /System, /Library, /private, /usr,
// /bin, /sbin, /etc and /Applications (present on some systems, absent here and
// then left out), then Linux's own: /boot, /dev, /lib, /lib32, /lib64, /libx32,
// /opt, /proc, /run, /snap, /srv, /sys, /tmp and /var.
//
// Threads: any thread; blocks on metadata reads.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "core/env.h"

namespace mcp_server::paths {

std::vector<std::filesystem::path> protected_roots(
    const core::env::Env& env = core::env::system_env());

// The system candidates above, in that order.
std::vector<std::filesystem::path> default_system_folders();

// Test seam: replaces the system candidates (the per-user ones still follow the
// environment), so that tests whose own files lie in the shared temporary folder
// can pass the guard; none restores the defaults.
void set_system_folders_for_tests(std::optional<std::vector<std::filesystem::path>> folders);

}  // namespace mcp_server::paths
