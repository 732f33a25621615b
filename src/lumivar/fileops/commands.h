// The file browser's commands for changing files, the clipboards, search and
// the folder watch, as the router's rows call them (runtime/command_groups/
// lumivar_fileops.h). The asynchronous ones run their file work on the
// blocking-worker pool (blocking() in lumivar/fileops/blocking.h: a failed
// worker answers "file task failed: <cause>") and answer the body's value, null
// or its error text unchanged. fs_search_cancel and release_home_after_copy are
// synchronous and answered on the main thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/command.h"
#include "lumivar/fileops/clipboard.h"

namespace platform::desktop {
class Channel;
class Desktop;
}  // namespace platform::desktop

namespace lumivar::fileops {

boost::asio::awaitable<Result<std::string>> fs_create(std::string dir, bool folder);
boost::asio::awaitable<Result<std::string>> fs_rename(std::string path, std::string name);
boost::asio::awaitable<Status> fs_delete(std::vector<std::string> paths, bool permanent);
boost::asio::awaitable<Status> fs_transfer(std::vector<std::string> paths, std::string dest,
                                           bool copy);
// Does nothing for the calling window; "window `<label>` not found" when it is
// gone.
Status release_home_after_copy(std::shared_ptr<::platform::desktop::Desktop> desktop,
                               ipc::CallingWindow caller);

boost::asio::awaitable<Status> fs_clipboard_set(std::vector<std::string> paths, bool cut);
boost::asio::awaitable<Result<ClipboardFiles>> fs_clipboard_get();
boost::asio::awaitable<Status> fs_paste(std::string dest);
boost::asio::awaitable<Status> fs_clipboard_set_text(std::string text);
boost::asio::awaitable<Result<std::string>> fs_clipboard_text();

// Stops the running search, then (unless the query is blank) walks on the
// blocking pool, sending the messages on `on_result`; answers after the last.
boost::asio::awaitable<Status> fs_search(std::string path, std::string query,
                                         std::shared_ptr<::platform::desktop::Channel> on_result);
// Stops the running search.
void fs_search_cancel();

// Watches the folder `path` (none: stops watching); events go to every window
// of `desktop` (lumivar/fileops/watch.h).
boost::asio::awaitable<Status> fs_watch(std::shared_ptr<::platform::desktop::Desktop> desktop,
                                        std::optional<std::string> path);

}  // namespace lumivar::fileops
