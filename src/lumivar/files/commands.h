// The file browser's IPC commands (fs_home, fs_list, fs_preview, fs_read,
// fs_open_inside, fs_open, fs_media_url): each runs its work on the blocking
// pool and answers the record, or the work's error text unchanged. When the
// worker itself fails (it throws, or the pool shuts down) the answer is the
// command's own text followed by the cause: "scan failed: {}", "listing failed:
// {}", "preview failed: {}", "read failed: {}", "open failed: {}" (both open
// commands) and "media failed: {}".
//
// Threads: coroutines for any strand of the runtime; they never block it.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "ipc/command.h"
#include "lumivar/files/home.h"
#include "lumivar/files/listing.h"
#include "lumivar/files/open.h"
#include "lumivar/files/preview.h"

namespace lumivar::files {

boost::asio::awaitable<Result<FsHome>> fs_home();
boost::asio::awaitable<Result<FsListing>> fs_list(std::string path);
boost::asio::awaitable<Result<Preview>> fs_preview(std::string path);
// maxBytes: none for no cap of the caller's.
boost::asio::awaitable<Result<ipc::RawBytes>> fs_read(std::string path,
                                                      std::optional<std::uint64_t> max_bytes);
boost::asio::awaitable<Result<OpenResult>> fs_open_inside(std::string path);
boost::asio::awaitable<Status> fs_open(std::string path);
// The token of a new media URL.
boost::asio::awaitable<Result<std::string>> fs_media_url(std::string path);

}  // namespace lumivar::files
