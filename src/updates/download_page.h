// Opening the new version's download page in the user's browser: the way to an
// update in builds that cannot update themselves. Only web addresses are handed
// to the desktop's opener (platform/desktop/opener.h); nothing is logged.
//
// Threads: main thread (the command is synchronous); blocks only while the
// opener starts its helper program.
#pragma once
#include <optional>
#include <string>

#include "core/result.h"

namespace updates::download_page {

// open_update_location (key "downloadUrl"): the address trimmed of white space,
// opened when it begins with "https://" or "http://" (lower case exactly).
// Fails with "no download URL available for this platform" for anything else
// (none, empty, another scheme), or "Failed to open download URL: {opener's
// error}".
Status open_update_location(std::optional<std::string> download_url);

}  // namespace updates::download_page
