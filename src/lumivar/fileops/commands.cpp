/*
 * Wraps the file operations as coroutines: arguments are moved into a closure, which blocking()
 * runs on a worker while the coroutine awaits its result. Search and watch carry more than that.
 * Searches share a generation counter that tells a walk whether it is still the current one, and a
 * watch gets a callback that reaches the desktop through a weak pointer.
 */
#include "lumivar/fileops/commands.h"

#include <fmt/format.h>

#include <utility>

#include "core/utf8.h"
#include "lumivar/fileops/blocking.h"
#include "lumivar/fileops/operations.h"
#include "lumivar/fileops/removal.h"
#include "lumivar/fileops/search.h"
#include "lumivar/fileops/text_clipboard.h"
#include "lumivar/fileops/watch.h"
#include "platform/desktop/desktop.h"

namespace lumivar::fileops {

// Each body is named before it is awaited (see the compiler hazard in
// core/runtime.h) and owns its arguments (see core/blocking_pool.h).

boost::asio::awaitable<Result<std::string>> fs_create(std::string dir, bool folder) {
  auto body = [dir = std::move(dir), folder] { return create_item(dir, folder); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Result<std::string>> fs_rename(std::string path, std::string name) {
  auto body = [path = std::move(path), name = std::move(name)] { return rename_item(path, name); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Status> fs_delete(std::vector<std::string> paths, bool permanent) {
  auto body = [paths = std::move(paths), permanent] {
    // home_trash() is evaluated inside the body, so it runs on the worker too, and it is called
    // even for a permanent delete.
    return delete_paths(paths, permanent, platform::home_trash());
  };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Status> fs_transfer(std::vector<std::string> paths, std::string dest,
                                           bool copy) {
  auto body = [paths = std::move(paths), dest = std::move(dest), copy] {
    // True means copy here, the reverse of the clipboard's cut flag, where true means move.
    return transfer_paths(paths, dest, copy);
  };
  co_return co_await blocking(std::move(body));
}

// The leading :: is needed: inside this namespace a plain platform finds
// lumivar::fileops::platform, which hides the global one.
Status release_home_after_copy(std::shared_ptr<::platform::desktop::Desktop> desktop,
                               ipc::CallingWindow caller) {
  if (!desktop->find_window(caller.window_label).has_value()) {
    return error(fmt::format("window `{}` not found", caller.window_label));
  }
  return {};
}

boost::asio::awaitable<Status> fs_clipboard_set(std::vector<std::string> paths, bool cut) {
  auto body = [paths = std::move(paths), cut] { return set_files(paths, cut); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Result<ClipboardFiles>> fs_clipboard_get() {
  // The body returns a plain value, not a Result, so an error answer can only come from running
  // the task itself.
  auto body = [] { return platform::clipboard_get(); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Status> fs_paste(std::string dest) {
  auto body = [dest = std::move(dest)] { return paste(dest); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Status> fs_clipboard_set_text(std::string text) {
  auto body = [text = std::move(text)] { return platform::clipboard_set_text(text); };
  co_return co_await blocking(std::move(body));
}

boost::asio::awaitable<Result<std::string>> fs_clipboard_text() {
  auto body = [] { return platform::clipboard_text(); };
  co_return co_await blocking(std::move(body));
}

// Each call takes its own number in one atomic step: with the counter at 7 this search becomes 8,
// and the next search or cancel moves the counter to 9, which marks 8 as outdated.
boost::asio::awaitable<Status> fs_search(std::string path, std::string query,
                                         std::shared_ptr<::platform::desktop::Channel> on_result) {
  // First of all, so that even a call that sends nothing stops the running search.
  const std::uint64_t generation = search_generation().fetch_add(1) + 1;
  // A blank query has already raised the counter by now, so it answers success with no walk and no
  // messages.
  if (core::utf8::is_blank(query)) co_return Status{};
  auto body = [path = std::move(path), query = std::move(query), generation,
               channel = std::move(on_result)] {
    // Borrows channel from the enclosing closure, so it is valid only while the body runs;
    // search_walk must not keep it after returning.
    const SendMessage send = [&channel](std::string json) {
      (void)channel->send_json(std::move(json));  // a page that has gone loses it
    };
    return search_walk(path, query, generation, send);
  };
  co_return co_await blocking(std::move(body));
}

// Raises the counter without starting a walk; when no search is running this merely skips a
// number.
void fs_search_cancel() { search_generation().fetch_add(1); }

boost::asio::awaitable<Status> fs_watch(std::shared_ptr<::platform::desktop::Desktop> desktop,
                                        std::optional<std::string> path) {
  // The watch may hold this callback after the command has answered, and a shared pointer in it
  // would keep the desktop alive. Locking per event holds the desktop just for one emit, and once
  // it is gone the callback returns an error.
  EmitChanged emit = [weak = std::weak_ptr(desktop)](std::string payload) -> Status {
    const std::shared_ptr<::platform::desktop::Desktop> alive = weak.lock();
    if (!alive) return error(std::string(::platform::desktop::loop_ended_text));
    return alive->emit(fs_changed_event, std::move(payload));
  };
  // A missing path is passed on with the callback as usual, leaving watch to tell stopping from
  // starting.
  auto body = [path = std::move(path), emit = std::move(emit)] { return watch(path, emit); };
  co_return co_await blocking(std::move(body));
}

}  // namespace lumivar::fileops
