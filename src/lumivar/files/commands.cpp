/*
 * Wraps the blocking file functions as coroutines that hand a closure to the blocking pool and
 * await its result. Each closure owns its arguments, so the worker does not depend on the caller's
 * strings. The text passed with the closure is the prefix for failures of the worker itself, while
 * errors returned by the work pass through as they are.
 */
#include "lumivar/files/commands.h"

#include <utility>

#include "core/blocking_pool.h"
#include "lumivar/files/media.h"

namespace lumivar::files {

boost::asio::awaitable<Result<FsHome>> fs_home() {
  auto work = [] { return home(); };
  co_return co_await core::async::run_blocking(std::move(work), "scan failed: ");
}

boost::asio::awaitable<Result<FsListing>> fs_list(std::string path) {
  auto work = [path = std::move(path)] { return list_dir(path); };
  co_return co_await core::async::run_blocking(std::move(work), "listing failed: ");
}

boost::asio::awaitable<Result<Preview>> fs_preview(std::string path) {
  auto work = [path = std::move(path)] { return preview(path); };
  co_return co_await core::async::run_blocking(std::move(work), "preview failed: ");
}

boost::asio::awaitable<Result<ipc::RawBytes>> fs_read(std::string path,
                                                      std::optional<std::uint64_t> max_bytes) {
  // The return type is spelled out because the body returns both an error, through the macro, and
  // a RawBytes value, from which no single type could be deduced.
  auto work = [path = std::move(path), max_bytes]() -> Result<ipc::RawBytes> {
    BV_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, read_bytes(path, max_bytes));
    // The bytes are moved into the reply, so a large file's content is not duplicated here.
    return ipc::RawBytes{std::move(bytes)};
  };
  co_return co_await core::async::run_blocking(std::move(work), "read failed: ");
}

boost::asio::awaitable<Result<OpenResult>> fs_open_inside(std::string path) {
  auto work = [path = std::move(path)] { return open_inside(path); };
  co_return co_await core::async::run_blocking(std::move(work), "open failed: ");
}

// Answers a bare Status, since success carries no data back.
boost::asio::awaitable<Status> fs_open(std::string path) {
  auto work = [path = std::move(path)] { return open_outside(path); };
  co_return co_await core::async::run_blocking(std::move(work), "open failed: ");
}

boost::asio::awaitable<Result<std::string>> fs_media_url(std::string path) {
  auto work = [path = std::move(path)] { return media::issue_token(path); };
  co_return co_await core::async::run_blocking(std::move(work), "media failed: ");
}

}  // namespace lumivar::files
