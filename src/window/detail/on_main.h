// Window work from a runtime task: on_main() posts `work` to the main loop and
// suspends the awaiting coroutine (no thread waits) until the loop has run it.
// On the main thread every desktop call runs at once, so a window built there is
// built directly, and a sequence of requests is carried out in order in one turn
// of the loop.
//
//   std::optional<bool> shown = co_await detail::on_main(desktop, [desktop] {
//     return desktop->show("dashboard").has_value();
//   });
//
// Answers work's value, or none when the main loop has ended (the work is then
// dropped unrun). `work` must own what it uses (capture by value or shared_ptr):
// it may still be queued when the awaiting coroutine is cancelled.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/async_oneshot.h"
#include "platform/desktop/desktop.h"

namespace window::detail {

// The value on_main() hands back for work returning void.
struct Done {};

template <class F, class R = std::invoke_result_t<F&>,
          class T = std::conditional_t<std::is_void_v<R>, Done, R>>
boost::asio::awaitable<std::optional<T>> on_main(
    const std::shared_ptr<platform::desktop::Desktop>& desktop, F work) {
  auto [sender, receiver] = core::async::make_oneshot<T>();
  // std::function needs a copyable task: the sender is shared.
  auto shared_sender = std::make_shared<core::async::OneshotSender<T>>(std::move(sender));
  std::function<void()> task = [shared_sender, work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<R>) {
      work();
      shared_sender->send(Done{});
    } else {
      shared_sender->send(work());
    }
  };
  shared_sender.reset();
  // A task the loop drops takes the last sender with it: the receiver sees none.
  (void)desktop->post_to_main(std::move(task));
  co_return co_await receiver.receive();
}

}  // namespace window::detail
