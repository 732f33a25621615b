// The contract between the window layer, which receives the pages' calls, and
// the command router, which answers them. A page calls a command by POSTing to
// ipc://localhost/<command> (the path is percent-decoded); the layer identifies
// the calling webview and its window itself, never from the page, and hands the
// call to the one registered InvokeHandler on the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::desktop {

// An ordered stream from the back end to one page, created by the page and
// passed in a call's arguments as {"__channel": id}. Messages reach the page in
// the order they were sent (each carries an index from 0 up). Callable from any
// thread. A send answers false, and the message is dropped, once the page that
// opened the channel has gone away (or the main loop has ended); true means the
// message is on its way to the page.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::uint64_t id() const = 0;
  virtual bool send_json(std::string json_text) = 0;
  virtual bool send_bytes(std::vector<std::uint8_t> bytes) = 0;
};

// The names of the events one page listens to. Whatever carries the page (the
// desktop layer for its webviews, the test transport for its connections) hands
// an event to the page only while the page listens to its name, so an event that
// no page listens to costs the pages nothing. The page says so through the event
// bus's commands ("plugin:event|listen", "plugin:event|unlisten"), one call per
// name. Each document a page loads starts with no names: the subscriptions handed
// to calls of an earlier document (or of a page that has gone) still take calls
// and change nothing that is delivered. Callable from any thread.
class EventSubscriptions {
 public:
  virtual ~EventSubscriptions() = default;
  // Listening to a name twice is listening to it once; one unlisten ends it.
  virtual void listen(std::string_view event) = 0;
  virtual void unlisten(std::string_view event) = 0;
};

// One call from a page.
struct Invocation {
  std::string command;
  // The JSON text of the body, or raw bytes when the page sent a byte payload.
  std::variant<std::string, std::vector<std::uint8_t>> payload;
  std::string webview_label;
  std::string window_label;
  // Opens the channel `id` toward the calling page.
  std::function<std::shared_ptr<Channel>(std::uint64_t id)> open_channel;
  // The calling document's event subscriptions; null when the call comes from
  // nothing that takes events.
  std::shared_ptr<EventSubscriptions> subscriptions;
};

// The answer to one call. The first answer wins; later ones are ignored. Any
// thread may answer: the reply is carried to the page through the main loop.
class Reply {
 public:
  virtual ~Reply() = default;
  // A JSON value ("null" for a command without a result).
  virtual void json(std::string json_text) = 0;
  // A raw byte body (the page receives an ArrayBuffer).
  virtual void bytes(std::vector<std::uint8_t> body) = 0;
  // A rejection: the page's promise rejects with exactly this text.
  virtual void reject(std::string text) = 0;
};

// Called on the main thread for every call. Returns false when the command is
// unknown: the layer then rejects the call with "Command {} not found".
using InvokeHandler = std::function<bool(Invocation&& call, std::shared_ptr<Reply> reply)>;

}  // namespace platform::desktop
