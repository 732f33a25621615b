#include "platform/desktop/detail/desktop_base.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "core/encoding.h"
#include "logging/logging.h"
#include "platform/desktop/detail/page_text.h"

namespace platform::desktop::detail {

namespace {

// Ordered messages toward one page. The index is taken and the message posted
// under one lock, so the main loop delivers them in index order. Once the page
// is gone (or the loop has ended) every send is refused.
class PageChannel final : public Channel {
 public:
  using Deliver = std::function<bool(PageMessage)>;
  PageChannel(std::uint64_t id, std::shared_ptr<std::atomic<bool>> page_alive, Deliver deliver,
              DirectBytes direct)
      : id_(id),
        page_alive_(std::move(page_alive)),
        deliver_(std::move(deliver)),
        direct_(std::move(direct)) {}

  std::uint64_t id() const override { return id_; }
  bool send_json(std::string json_text) override {
    if (!page_alive_->load()) return false;
    std::lock_guard lock(mutex_);
    return post("json", std::move(json_text), {});
  }
  bool send_bytes(std::vector<std::uint8_t> bytes) override {
    if (!page_alive_->load()) return false;
    std::lock_guard lock(mutex_);
    // Straight to the page when it takes it; the page puts messages back in
    // index order whichever way they came.
    if (direct_ && direct_(id_, next_index_, bytes)) {
      ++next_index_;
      return true;
    }
    std::string base64 = core::encoding::base64_encode(bytes);
    return post("bytes", std::move(base64), std::move(bytes));
  }

 private:
  // With mutex_ held.
  bool post(std::string kind, std::string data, std::vector<std::uint8_t> bytes) {
    PageMessage message;
    message.kind = PageMessage::Kind::channel;
    message.channel = id_;
    message.index = next_index_++;
    message.data_kind = std::move(kind);
    message.data = std::move(data);
    message.bytes = std::move(bytes);
    return deliver_(std::move(message));
  }

  const std::uint64_t id_;
  const std::shared_ptr<std::atomic<bool>> page_alive_;
  const Deliver deliver_;
  const DirectBytes direct_;
  std::mutex mutex_;
  std::uint64_t next_index_ = 0;  // guarded by mutex_
};

}  // namespace

std::string PageMessage::script() const {
  if (kind == Kind::event) return event_script(event_text);
  return channel_script(channel, index, data_kind, data);
}

DesktopBase::DesktopBase(std::function<void()> wake)
    : queue_(std::make_shared<MainQueue>(std::move(wake))) {}

bool DesktopBase::is_main_thread() const { return queue_->on_main_thread(); }

bool DesktopBase::post_to_main(std::function<void()> task) { return queue_->post(std::move(task)); }

Desktop::LoopPoster DesktopBase::loop_poster() {
  // The queue outlives the Desktop, closed: tasks queued on it run only on the
  // Desktop's loop, and its destructor drops them unrun.
  return [queue = queue_](std::function<void()> task) { return queue->post(std::move(task)); };
}

std::function<void(std::function<void(Status)>)> DesktopBase::browser_data_remover() {
  // Whoever ends up without the Desktop removes the folder: the poster when the
  // loop has ended, or the queue dropping the task unrun when the Desktop goes.
  struct Removal {
    std::filesystem::path folder;
    std::function<void(Status)> done;
    bool handed_over = false;
    ~Removal() {
      if (handed_over) return;
      Status removed = remove_folder(folder);
      if (done) done(std::move(removed));
    }
  };
  return [this, queue = queue_, folder = browser_data_dir()](std::function<void(Status)> done) {
    auto removal = std::make_shared<Removal>();
    removal->folder = folder;
    removal->done = std::move(done);
    (void)queue->post([this, removal] {
      removal->handed_over = true;
      remove_browser_data(std::move(removal->done));
    });
  };
}

Status remove_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ec) return error(fmt::format("{}: {}", folder.string(), ec.message()));
  return {};
}

Status DesktopBase::wait_on_main(std::function<void()> task) {
  return queue_->post_and_wait(std::move(task));
}

void DesktopBase::end_loop() {
  queue_->close();
  queue_->discard();
}

void DesktopBase::set_invoke_handler(InvokeHandler handler) {
  auto shared = handler ? std::make_shared<InvokeHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(mutex_);
  handler_ = std::move(shared);
}

void DesktopBase::set_window_event_handler(WindowEventHandler handler) {
  auto shared = handler ? std::make_shared<WindowEventHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(mutex_);
  window_handler_ = std::move(shared);
}

bool DesktopBase::window_event(const WindowEvent& event) {
  std::shared_ptr<WindowEventHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_handler_;
  }
  // Called without the lock, so the handler may use the whole Desktop.
  const bool refuse = handler && (*handler)(event);
  return refuse && event.kind == WindowEventKind::close_requested;
}

ListenerId DesktopBase::listen(std::string event, EventListener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_listener_++;
  listeners_.push_back(
      {id, std::move(event), false, std::make_shared<EventListener>(std::move(listener))});
  return id;
}

ListenerId DesktopBase::listen_all(EventListener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_listener_++;
  listeners_.push_back({id, {}, true, std::make_shared<EventListener>(std::move(listener))});
  return id;
}

ListenerId DesktopBase::watch_window(std::string label, WindowWatcher watcher) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_listener_++;
  watchers_.push_back({id, std::move(label), std::make_shared<WindowWatcher>(std::move(watcher))});
  return id;
}

void DesktopBase::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
  std::erase_if(watchers_, [id](const Watcher& w) { return w.id == id; });
}

void DesktopBase::window_changed(std::string_view label, WindowChange change) {
  std::vector<std::shared_ptr<WindowWatcher>> watchers;
  {
    std::lock_guard lock(mutex_);
    for (const Watcher& w : watchers_) {
      if (w.label == label) watchers.push_back(w.function);
    }
  }
  // Without the lock, so a watcher may use the whole Desktop.
  for (const auto& watcher : watchers) (*watcher)(change);
}

Status DesktopBase::emit(std::string_view event, std::string payload_json) {
  return emit_event({std::string(event), std::move(payload_json), std::nullopt, {}});
}

Status DesktopBase::emit_to(std::string_view target, std::string_view event,
                            std::string payload_json) {
  return emit_event({std::string(event), std::move(payload_json), std::string(target), {}});
}

Status DesktopBase::emit_from_page(Event event) { return emit_event(std::move(event)); }

Status DesktopBase::emit_event(Event event) {
  if (event.name.empty()) return error("event name is empty");
  if (!nlohmann::json::accept(event.payload_json)) return error("event payload is not valid JSON");

  std::vector<std::shared_ptr<EventListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
      if (l.every_event || l.event == event.name) listeners.push_back(l.function);
    }
  }
  for (const auto& listener : listeners) (*listener)(event);

  // Posted even on the main thread: an emit made there must not overtake events
  // other threads emitted earlier and that still wait in the queue. Whether a
  // page listens is asked when the loop reaches the event, as whether it is there.
  const bool queued =
      queue_->post([this, name = std::move(event.name), target = std::move(event.target),
                    payload = std::move(event.payload_json)] {
        std::optional<PageMessage> message;
        for (const PageRef& page : app_pages()) {
          if (target && page.label != *target && page.window_label != *target) continue;
          const std::shared_ptr<PageSubscriptions> subscriptions = subscriptions_of(page.id);
          if (!subscriptions || !subscriptions->listens(name)) continue;
          if (!message) {
            message.emplace();
            message->event_text = event_text(name, payload);
          }
          deliver_to_page(page.id, *message);
        }
      });
  if (!queued) return error(std::string(loop_ended_text));
  return {};
}

bool DesktopBase::is_heard(std::string_view event) {
  {
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
      if (l.every_event || l.event == event) return true;
    }
  }
  std::lock_guard lock(pages_mutex_);
  for (const auto& [id, page] : pages_) {
    if (page.subscriptions->listens(event)) return true;
  }
  return false;
}

std::shared_ptr<PageSubscriptions> DesktopBase::subscriptions_of(std::uint64_t webview_id) {
  std::lock_guard lock(pages_mutex_);
  const auto it = pages_.find(webview_id);
  return it != pages_.end() ? it->second.subscriptions : nullptr;
}

std::function<std::shared_ptr<Channel>(std::uint64_t)> DesktopBase::channel_opener(
    std::uint64_t webview_id) {
  // Captures the queue, not the Desktop's members: the command may open its
  // channel after the Desktop is gone, and the closed queue then drops every send.
  // `this` is only used by tasks the queue runs, which never outlive the Desktop.
  std::shared_ptr<std::atomic<bool>> alive;
  {
    std::lock_guard lock(pages_mutex_);
    const auto it = pages_.find(webview_id);
    alive = it != pages_.end() ? it->second.alive : std::make_shared<std::atomic<bool>>(false);
  }
  DirectBytes direct = direct_bytes(webview_id);
  return [this, queue = queue_, webview_id, alive, direct](std::uint64_t channel_id) {
    return std::make_shared<PageChannel>(
        channel_id, alive,
        [this, queue, webview_id](PageMessage message) {
          // Posted even on the main thread, so a send made inside a call never
          // overtakes messages already queued for the page.
          return queue->post([this, webview_id, message = std::move(message)] {
            deliver_to_page(webview_id, message);
          });
        },
        direct);
  };
}

DirectBytes DesktopBase::direct_bytes(std::uint64_t) { return {}; }

std::uint64_t DesktopBase::next_webview_id() {
  const std::uint64_t id = next_webview_id_.fetch_add(1);
  std::lock_guard lock(pages_mutex_);
  pages_.emplace(id, PageState{std::make_shared<std::atomic<bool>>(true),
                               std::make_shared<PageSubscriptions>()});
  return id;
}

void DesktopBase::page_gone(std::uint64_t webview_id) {
  std::lock_guard lock(pages_mutex_);
  const auto it = pages_.find(webview_id);
  if (it == pages_.end()) return;
  it->second.alive->store(false);
  pages_.erase(it);
}

void DesktopBase::page_loaded(std::uint64_t webview_id) {
  std::lock_guard lock(pages_mutex_);
  const auto it = pages_.find(webview_id);
  if (it != pages_.end()) it->second.subscriptions = std::make_shared<PageSubscriptions>();
}

void DesktopBase::dispatch_request(const PageRef& caller, std::string command,
                                   std::string_view content_type, std::vector<std::uint8_t> body,
                                   std::shared_ptr<Reply> reply) {
  Payload payload;
  if (media_type(content_type) == "application/json") {
    payload = std::string(body.begin(), body.end());
  } else {
    payload = std::move(body);
  }
  dispatch(caller, std::move(command), std::move(payload), std::move(reply));
}

void DesktopBase::dispatch(const PageRef& caller, std::string command, Payload payload,
                           std::shared_ptr<Reply> reply) {
  std::shared_ptr<InvokeHandler> handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  const std::string name = command;
  bool known = false;
  if (handler) {
    Invocation call{std::move(command),  std::move(payload),        caller.label,
                    caller.window_label, channel_opener(caller.id), subscriptions_of(caller.id)};
    try {
      known = (*handler)(std::move(call), reply);
    } catch (...) {
      // Nothing may unwind into the toolkit's C frames. The reply, if still
      // unanswered, is dropped below and the page's request fails.
      logging::write("[desktop] the handler of {} threw", name);
      return;
    }
  }
  if (!known) reply->reject(fmt::format("Command {} not found", name));
}

}  // namespace platform::desktop::detail
