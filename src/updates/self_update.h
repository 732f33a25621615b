// Whether this build updates itself, and the two commands of the in-app update
// (download and verify a new version; install it). Self-update is chosen when
// the application is built: the CMake option BRISVALE_SELF_UPDATE, off by
// default and in the release and development configurations. This tree holds
// no in-app updater, so the option cannot be turned on (configuring with it on
// stops with a message), and the interface opens the download page instead
// (updates/download_page.h).
//
// Without self-update, prepare_update and apply_update fail at once with "this
// build cannot update itself": they touch no file, send no request and emit no
// event.
//
// Threads: self_update_supported on the main thread (synchronous); the other
// two on the async runtime. None blocks.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updates::self_update {

inline constexpr std::string_view unsupported_text = "this build cannot update itself";

// self_update_supported: whether this build was made with self-update.
bool self_update_supported();

// prepare_update: the version of the update made ready, or none when there is
// no newer version.
boost::asio::awaitable<Result<std::optional<std::string>>> prepare_update();

// apply_update: installs the ready update and restarts the application.
boost::asio::awaitable<Status> apply_update();

}  // namespace updates::self_update
