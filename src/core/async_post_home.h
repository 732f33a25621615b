// Results hop home: wraps a callback so that calling it, on any thread, posts
// the call to its owner's executor instead of running it on the caller's
// thread.
//
//   auto on_done = core::async::bind_home(owner_strand, [weak_self](Result<Text> text) {
//     if (auto self = weak_self.lock()) self->show(std::move(text));
//   });
//   worker_thread_finishes(std::move(on_done));   // later, anywhere: on_done(result)
//
// Each call copies (or moves) its arguments into the posted handler and never
// blocks or runs the callback inline. Calls run in the order they were posted
// when `home` is a strand or a single thread; on a multi-threaded executor they
// may run concurrently, so give such callbacks a strand. The wrapper is
// copyable; its copies share the callback, which is destroyed wherever the
// last copy or pending call ends. A callback that can outlive its target
// holds a weak_ptr (as above). Calls posted to a context that is destroyed
// before running them are dropped. Hazard: the wrapper holds `home`, so every
// copy must be gone, and no call in progress, before home's execution context
// is destroyed.
#pragma once
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace core::async {

template <class Executor, class F>
auto bind_home(Executor home, F callback) {
  return [home = std::move(home),
          shared = std::make_shared<std::decay_t<F>>(std::move(callback))](auto&&... args) {
    boost::asio::post(
        home, [shared, bound = std::make_tuple(std::forward<decltype(args)>(args)...)]() mutable {
          std::apply(*shared, std::move(bound));
        });
  };
}

}  // namespace core::async
