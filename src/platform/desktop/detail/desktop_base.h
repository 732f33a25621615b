// What both back ends share: the main queue, the invoke handler, in-process
// listeners and event delivery, and channels. A
// back end adds windows and webviews and says how a message reaches a page.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/detail/main_queue.h"
#include "platform/desktop/page_subscriptions.h"

namespace platform::desktop::detail {

// One message for an app page's bridge.
struct PageMessage {
  enum class Kind { event, channel };
  Kind kind = Kind::event;
  std::string event_text;  // event: {"event":...,"payload":...}
  std::uint64_t channel = 0;
  std::uint64_t index = 0;
  std::string data_kind;            // channel: "json" or "bytes"
  std::string data;                 // channel: JSON text, or base64
  std::vector<std::uint8_t> bytes;  // channel "bytes": the payload itself
  // The script that hands the message to the bridge.
  std::string script() const;
};

// Removes the folder with everything in it; an empty path or a missing folder is
// no error.
Status remove_folder(const std::filesystem::path& folder);

// An app webview, as dispatch and event delivery see it.
struct PageRef {
  std::uint64_t id = 0;  // unique for the Desktop's lifetime, never reused
  std::string label;
  std::string window_label;
};

using Payload = std::variant<std::string, std::vector<std::uint8_t>>;

// Hands one binary channel message (channel id, message index, payload) to a page
// from the sending thread, without a main-loop turn. False when the page takes no
// message that way now; the message then goes through the main queue.
using DirectBytes =
    std::function<bool(std::uint64_t channel, std::uint64_t index, std::span<const std::uint8_t>)>;

class DesktopBase : public virtual Desktop {
 public:
  bool is_main_thread() const override;
  bool post_to_main(std::function<void()> task) override;
  LoopPoster loop_poster() override;
  std::function<void(std::function<void(Status)>)> browser_data_remover() override;
  void set_invoke_handler(InvokeHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  ListenerId listen(std::string event, EventListener listener) override;
  ListenerId listen_all(EventListener listener) override;
  ListenerId watch_window(std::string label, WindowWatcher watcher) override;
  void unlisten(ListenerId id) override;
  Status emit(std::string_view event, std::string payload_json) override;
  Status emit_to(std::string_view target, std::string_view event,
                 std::string payload_json) override;
  Status emit_from_page(Event event) override;
  bool is_heard(std::string_view event) override;

 protected:
  // `wake` schedules one MainQueue::run_some() pass on the back end's loop.
  explicit DesktopBase(std::function<void()> wake);
  Status wait_on_main(std::function<void()> task) override;

  const std::shared_ptr<MainQueue>& queue() const { return queue_; }
  // A new webview's id; its page counts as alive until page_gone(), and listens
  // to no event yet.
  std::uint64_t next_webview_id();
  // The webview is gone: its channels refuse every later send.
  void page_gone(std::uint64_t webview_id);
  // The current document's subscriptions of the webview; null when it is gone.
  std::shared_ptr<PageSubscriptions> subscriptions_of(std::uint64_t webview_id);
  // Main thread. A new document was committed in the webview (a load, a reload,
  // the page's own navigation): it listens to no event until it says so, and
  // what the previous document's calls ask changes nothing any more.
  void page_loaded(std::uint64_t webview_id);

  // Main thread. Answers one call of an app page: the invoke handler, else
  // "Command x not found". The call carries the page document's event
  // subscriptions.
  void dispatch(const PageRef& caller, std::string command, Payload payload,
                std::shared_ptr<Reply> reply);
  // Main thread. The same for a request as the IPC scheme receives it: a JSON
  // body (by its Content-Type) becomes text, anything else stays bytes.
  void dispatch_request(const PageRef& caller, std::string command, std::string_view content_type,
                        std::vector<std::uint8_t> body, std::shared_ptr<Reply> reply);

  // Main thread. Tells the window-event handler; answers whether a close is refused.
  bool window_event(const WindowEvent& event);
  // Main thread. Tells the watchers of window `label`.
  void window_changed(std::string_view label, WindowChange change);

  // Main thread: the app webviews, in creation order.
  virtual std::vector<PageRef> app_pages() = 0;
  // Main thread: hands `message` to the page of webview `webview_id`; nothing when
  // that webview is gone.
  virtual void deliver_to_page(std::uint64_t webview_id, const PageMessage& message) = 0;
  // Main thread: the direct path of binary messages to the page of `webview_id`
  // (the function itself is called from any thread, and may outlive the
  // Desktop); null when the back end has none.
  virtual DirectBytes direct_bytes(std::uint64_t webview_id);

  // Main thread, from the back end's destructor: refuses further posts and drops
  // what is queued, so nothing posted can reach a destroyed back end.
  void end_loop();

  // Options::browser_data_dir (empty: the browser data lives in memory only).
  virtual std::filesystem::path browser_data_dir() const = 0;

 private:
  Status emit_event(Event event);
  std::function<std::shared_ptr<Channel>(std::uint64_t)> channel_opener(std::uint64_t webview_id);

  std::shared_ptr<MainQueue> queue_;
  std::atomic<std::uint64_t> next_webview_id_{1};

  struct Listener {
    ListenerId id;
    std::string event;
    bool every_event = false;  // listen_all: `event` is not looked at
    std::shared_ptr<EventListener> function;
  };
  mutable std::mutex mutex_;
  std::shared_ptr<InvokeHandler> handler_;              // guarded by mutex_
  std::shared_ptr<WindowEventHandler> window_handler_;  // guarded by mutex_
  struct Watcher {
    ListenerId id;
    std::string label;
    std::shared_ptr<WindowWatcher> function;
  };
  std::vector<Listener> listeners_;  // guarded by mutex_
  std::vector<Watcher> watchers_;    // guarded by mutex_
  ListenerId next_listener_ = 1;     // guarded by mutex_
  // Per live webview: the flag its channels read before each send, and the
  // event subscriptions of its current document.
  struct PageState {
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<PageSubscriptions> subscriptions;
  };
  std::mutex pages_mutex_;
  std::unordered_map<std::uint64_t, PageState> pages_;  // guarded by pages_mutex_
};

}  // namespace platform::desktop::detail
