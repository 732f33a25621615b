// IPC commands as data. A command is one row of a compile-time table: its name,
// whether it runs synchronously on the main thread or as a task on the async
// runtime, its body (a plain function) and one descriptor per body parameter:
//
//   key("height")   a keyed argument, read from the call's JSON object under
//                   this camelCase key and converted to the parameter's type by
//                   the strict JSON reader (std::optional<T>: absent or null is
//                   empty); a std::shared_ptr<platform::desktop::Channel>
//                   parameter takes the channel reference {"__channel": id}
//   injected        CallingWindow (the caller's labels), CallingPage (its event
//                   subscriptions), or std::shared_ptr<S> for a shared state S
//                   registered in the StateRegistry
//
//   Status set_window_height(CallingWindow window, std::uint32_t height);
//   boost::asio::awaitable<Result<bool>> sync_os_autostart(bool enabled);
//
//   struct Commands {
//     static constexpr auto rows = std::tuple{
//         ipc::sync<"set_window_height", &set_window_height>(
//             ipc::injected, ipc::key("height")),
//         ipc::async<"sync_os_autostart", &sync_os_autostart>(ipc::key("enabled")),
//     };
//   };
//
// A body returns T, Result<T>, void or Status (asynchronous bodies an awaitable
// of one of these). A value answers as JSON written by the strict writer, void
// and Status answer null, RawBytes answers as a raw byte body, an error text is
// the call's rejection, unchanged. The table is checked when it compiles: one
// descriptor per parameter, no name twice, async bodies return awaitables.
//
// Dispatch (Dispatcher<Table>::route) finds the name by its length and a fixed
// comparison (no table is built at run time), then reads the parameters in order
// and stops at the first that cannot be read, rejecting the call with its text:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"        (key, command, reader's cause)
//   "command {} expected a value for key {} but the IPC call used a bytes payload"
//   "state() called before manage() for {}"
// A synchronous command reads and runs on the calling (main) thread and has
// answered when route() returns. An asynchronous one is handed whole to a new
// task on the runtime: it reads its arguments there and answers when its body
// completes, so replies come in completion order. A body that throws is rejected
// with "<command> join error: task failed: <what>". Nothing here logs: argument
// values never reach a log.
#pragma once
#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/async_failure.h"
#include "core/json.h"
#include "core/result.h"
#include "core/runtime.h"
#include "ipc/detail/call_args.h"
#include "ipc/detail/name_index.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/state_registry.h"

namespace ipc {

// A command name as a template argument: sync<"get_app_version", ...>.
template <std::size_t N>
struct Name {
  consteval Name(const char (&text)[N]) {  // NOLINT(google-explicit-constructor)
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N]{};
};

enum class Kind : std::uint8_t { sync, async };

// A keyed argument.
struct Key {
  std::string_view name;
};
constexpr Key key(std::string_view name) { return Key{name}; }

// A parameter supplied by the router, chosen by the parameter's type.
struct Injected {};
inline constexpr Injected injected{};

// The caller, injected into commands that act on the calling window.
struct CallingWindow {
  std::string window_label;
  std::string webview_label;
};

// The calling page document's event subscriptions, injected into the event
// bus's listen commands; null when the call comes from nothing that takes events.
struct CallingPage {
  std::shared_ptr<platform::desktop::EventSubscriptions> subscriptions;
};

// A result answered as a raw byte body instead of JSON.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

template <Name CommandName, Kind CommandKind, auto Body, class... Params>
struct Row {
  static constexpr std::string_view name = CommandName.view();
  static constexpr Kind kind = CommandKind;
  static constexpr auto body = Body;
  std::tuple<Params...> params;
};

namespace traits {

template <class F>
struct BodyTraits;
template <class R, class... A>
struct BodyTraits<R (*)(A...)> {
  using Return = R;
  using Arguments = std::tuple<A...>;
};
template <class R, class... A>
struct BodyTraits<R (*)(A...) noexcept> : BodyTraits<R (*)(A...)> {};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class T>
struct Awaitable : std::false_type {};
template <class T>
struct Awaitable<boost::asio::awaitable<T>> : std::true_type {
  using Value = T;
};

template <class T>
struct SharedPtr : std::false_type {};
template <class T>
struct SharedPtr<std::shared_ptr<T>> : std::true_type {
  using Element = T;
};

template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {};

template <class T>
using Plain = std::remove_cvref_t<T>;

template <class P>
inline constexpr bool is_channel =
    std::is_same_v<Plain<P>, std::shared_ptr<platform::desktop::Channel>>;

template <class P>
inline constexpr bool is_injectable = std::is_same_v<Plain<P>, CallingWindow> ||
                                      std::is_same_v<Plain<P>, CallingPage> ||
                                      (SharedPtr<Plain<P>>::value && !is_channel<P>);

template <class P, class D>
constexpr bool descriptor_fits() {
  if constexpr (std::is_same_v<D, Key>) {
    return !is_injectable<P>;
  } else if constexpr (std::is_same_v<D, Injected>) {
    return is_injectable<P>;
  } else {
    return false;
  }
}

template <class ParamTuple, class... D, std::size_t... I>
constexpr bool descriptors_fit(std::index_sequence<I...>) {
  return (descriptor_fits<std::tuple_element_t<I, ParamTuple>, D>() && ...);
}

}  // namespace traits

template <Kind CommandKind, auto Body, class... Params>
constexpr void check_row() {
  using B = traits::BodyTraits<decltype(Body)>;
  static_assert(std::tuple_size_v<typename B::Arguments> == sizeof...(Params),
                "one descriptor (key(...) or injected) per parameter of the body");
  static_assert(traits::descriptors_fit<typename B::Arguments, Params...>(
                    std::make_index_sequence<sizeof...(Params)>{}),
                "key(...) for values and channels; injected for CallingWindow, CallingPage and "
                "shared states");
  static_assert(traits::Awaitable<typename B::Return>::value == (CommandKind == Kind::async),
                "async bodies return boost::asio::awaitable<...>, sync bodies do not");
}

// A synchronous command: runs on the calling (main) thread.
template <Name CommandName, auto Body, class... Params>
constexpr Row<CommandName, Kind::sync, Body, Params...> sync(Params... params) {
  check_row<Kind::sync, Body, Params...>();
  return {{params...}};
}

// An asynchronous command: runs as a task on the async runtime.
template <Name CommandName, auto Body, class... Params>
constexpr Row<CommandName, Kind::async, Body, Params...> async(Params... params) {
  check_row<Kind::async, Body, Params...>();
  return {{params...}};
}

// What a call may be given besides its invocation.
struct CallContext {
  // The shared states; null: every state lookup fails.
  std::shared_ptr<const platform::desktop::StateRegistry> states;
  // Where asynchronous commands run; null: the process's runtime.
  core::async::Runtime* runtime = nullptr;
};

namespace detail {

template <class P>
Result<P> read_keyed(ipc::detail::CallArgs& args, std::string_view key) {
  if constexpr (traits::is_channel<P>) {
    return args.channel(key);
  } else {
    BV_ASSIGN_OR_RETURN(const std::optional<core::json::Value> value, args.find(key));
    if (!value) {
      if constexpr (traits::Optional<P>::value) {
        return P{};
      } else {
        return error(ipc::detail::missing_key_text(args.command(), key));
      }
    }
    Result<P> read = core::json::read<P>(*value);
    if (!read.has_value()) {
      return error(ipc::detail::invalid_args_text(args.command(), key, read.error()));
    }
    return read;
  }
}

template <class P>
Result<P> read_injected(ipc::detail::CallArgs& args, const CallContext& context) {
  if constexpr (std::is_same_v<P, CallingWindow>) {
    return CallingWindow{args.call().window_label, args.call().webview_label};
  } else if constexpr (std::is_same_v<P, CallingPage>) {
    return CallingPage{args.call().subscriptions};
  } else {
    using State = typename traits::SharedPtr<P>::Element;
    if (context.states == nullptr) {
      return error("state() called before manage() for " +
                   platform::desktop::StateRegistry::readable_type_name(typeid(State)));
    }
    return context.states->template state<State>();
  }
}

template <class P, class D>
Result<P> read_param(ipc::detail::CallArgs& args, const D& descriptor, const CallContext& context) {
  if constexpr (std::is_same_v<D, Key>) {
    return read_keyed<P>(args, descriptor.name);
  } else {
    return read_injected<P>(args, context);
  }
}

template <class T>
void answer_value(ipc::detail::PendingReply& reply, T&& value) {
  if constexpr (std::is_same_v<traits::Plain<T>, RawBytes>) {
    reply.bytes(std::move(value.bytes));
  } else {
    reply.json(core::json::write(value));
  }
}

// Sends a body's outcome: a value, null, or the error text.
template <class T>
void answer(ipc::detail::PendingReply& reply, T&& outcome) {
  using O = traits::Plain<T>;
  if constexpr (std::is_same_v<O, Status>) {
    if (outcome.has_value()) {
      reply.json("null");
    } else {
      reply.reject(std::move(outcome).error());
    }
  } else if constexpr (traits::IsResult<O>::value) {
    if (outcome.has_value()) {
      answer_value(reply, std::move(outcome).value());
    } else {
      reply.reject(std::move(outcome).error());
    }
  } else {
    answer_value(reply, std::forward<T>(outcome));
  }
}

inline std::string body_failure_text(std::string_view command, std::exception_ptr failure) {
  return core::async::join_error_prefix(command) + core::async::describe_failure(failure);
}

}  // namespace detail

// Routes calls among the rows of Table (a type with `static constexpr auto rows`,
// a std::tuple of rows).
template <class Table>
class Dispatcher {
  using Rows = std::remove_cvref_t<decltype(Table::rows)>;
  static constexpr std::size_t count = std::tuple_size_v<Rows>;
  template <std::size_t I>
  using RowAt = std::tuple_element_t<I, Rows>;

  template <std::size_t... I>
  static constexpr std::array<std::string_view, count> make_names(std::index_sequence<I...>) {
    return {RowAt<I>::name...};
  }

 public:
  static constexpr std::array<std::string_view, count> names =
      make_names(std::make_index_sequence<count>{});
  static_assert(ipc::detail::names_are_distinct(names),
                "every command has a non-empty name of its own");

  // Answers false, touching nothing, when no row has this name; otherwise
  // dispatches the call (see the header comment) and answers true.
  static bool route(platform::desktop::Invocation&& call,
                    std::shared_ptr<platform::desktop::Reply> reply, const CallContext& context) {
    const std::size_t id = ipc::detail::NameIndex<names>::find(call.command);
    if (id == ipc::detail::no_command) return false;
    handlers[id](std::move(call), std::move(reply), context);
    return true;
  }

  // Reads the call's keyed arguments as its row does, without running the body or
  // looking up shared states: nothing when no row has this name, else the first
  // argument error (a channel argument only needs its key). For checking recorded
  // calls against the table.
  static std::optional<Status> check_arguments(const platform::desktop::Invocation& call) {
    const std::size_t id = ipc::detail::NameIndex<names>::find(call.command);
    if (id == ipc::detail::no_command) return std::nullopt;
    return checkers[id](call);
  }

 private:
  using Handler = void (*)(platform::desktop::Invocation&&,
                           std::shared_ptr<platform::desktop::Reply>, const CallContext&);

  template <std::size_t I>
  using BodyOf = traits::BodyTraits<std::remove_cvref_t<decltype(RowAt<I>::body)>>;
  template <std::size_t I, std::size_t J>
  using ParamOf = traits::Plain<std::tuple_element_t<J, typename BodyOf<I>::Arguments>>;

  // The row's arguments, read in order up to the first failure.
  template <std::size_t I, std::size_t... J>
  static Result<std::tuple<ParamOf<I, J>...>> read_params(ipc::detail::CallArgs& args,
                                                          const CallContext& context,
                                                          std::index_sequence<J...>) {
    constexpr const auto& params = std::get<I>(Table::rows).params;
    std::tuple<std::optional<ParamOf<I, J>>...> slots;
    std::string failure;
    [[maybe_unused]] const auto read_one = [&](auto& slot, const auto& descriptor, auto type_tag) {
      using P = typename decltype(type_tag)::type;
      Result<P> value = detail::read_param<P>(args, descriptor, context);
      if (!value.has_value()) {
        failure = std::move(value).error();
        return false;
      }
      slot.emplace(std::move(value).value());
      return true;
    };
    const bool complete =
        (read_one(std::get<J>(slots), std::get<J>(params), std::type_identity<ParamOf<I, J>>{}) &&
         ...);
    if (!complete) return error(std::move(failure));
    return std::tuple<ParamOf<I, J>...>(std::move(*std::get<J>(slots))...);
  }

  template <std::size_t I>
  static auto read_all(ipc::detail::CallArgs& args, const CallContext& context) {
    return read_params<I>(
        args, context,
        std::make_index_sequence<std::tuple_size_v<typename BodyOf<I>::Arguments>>{});
  }

  template <std::size_t I>
  static void run_sync(platform::desktop::Invocation&& call,
                       std::shared_ptr<platform::desktop::Reply> reply,
                       const CallContext& context) {
    using R = RowAt<I>;
    ipc::detail::PendingReply pending(std::move(reply));
    ipc::detail::CallArgs args(R::name, call);
    auto params = read_all<I>(args, context);
    if (!params.has_value()) {
      pending.reject(std::move(params).error());
      return;
    }
    try {
      if constexpr (std::is_void_v<typename BodyOf<I>::Return>) {
        std::apply(R::body, std::move(*params));
        pending.json("null");
      } else {
        detail::answer(pending, std::apply(R::body, std::move(*params)));
      }
    } catch (...) {
      pending.reject(detail::body_failure_text(R::name, std::current_exception()));
    }
  }

  template <std::size_t I>
  static boost::asio::awaitable<void> async_task(
      platform::desktop::Invocation call, ipc::detail::PendingReply pending,
      std::shared_ptr<const platform::desktop::StateRegistry> states) {
    using R = RowAt<I>;
    const CallContext context{std::move(states), nullptr};
    ipc::detail::CallArgs args(R::name, call);
    auto params = read_all<I>(args, context);
    if (!params.has_value()) {
      pending.reject(std::move(params).error());
      co_return;
    }
    // Named first: a temporary in a full-expression with co_await is unsafe on g++ 12.
    std::string failure_prefix = core::async::join_error_prefix(R::name);
    auto body = [&] { return std::apply(R::body, std::move(*params)); };
    std::optional<typename BodyOf<I>::Return> started;
    try {
      started.emplace(body());
    } catch (...) {
      pending.reject(detail::body_failure_text(R::name, std::current_exception()));
      co_return;
    }
    auto outcome = co_await core::async::guarded(std::move(*started), std::move(failure_prefix));
    detail::answer(pending, std::move(outcome));
  }

  template <std::size_t I>
  static void run_async(platform::desktop::Invocation&& call,
                        std::shared_ptr<platform::desktop::Reply> reply,
                        const CallContext& context) {
    core::async::Runtime& rt =
        context.runtime != nullptr ? *context.runtime : core::async::runtime();
    // The handle is dropped: the task runs on, detached, and answers the call itself.
    (void)rt.spawn(async_task<I>(std::move(call), ipc::detail::PendingReply(std::move(reply)),
                                 context.states));
  }

  template <std::size_t I>
  static void run(platform::desktop::Invocation&& call,
                  std::shared_ptr<platform::desktop::Reply> reply, const CallContext& context) {
    if constexpr (RowAt<I>::kind == Kind::sync) {
      run_sync<I>(std::move(call), std::move(reply), context);
    } else {
      run_async<I>(std::move(call), std::move(reply), context);
    }
  }

  template <std::size_t I, std::size_t... J>
  static Status check_keyed(const platform::desktop::Invocation& call, std::index_sequence<J...>) {
    constexpr const auto& params = std::get<I>(Table::rows).params;
    ipc::detail::CallArgs args(RowAt<I>::name, call);
    Status status;
    [[maybe_unused]] const auto check_one = [&](const auto& descriptor, auto type_tag) {
      using P = typename decltype(type_tag)::type;
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(descriptor)>, Key>) {
        if constexpr (traits::is_channel<P>) {
          Result<std::optional<core::json::Value>> found = args.find(descriptor.name);
          if (!found.has_value())
            status = error(std::move(found).error());
          else if (!*found)
            status = error(ipc::detail::missing_key_text(args.command(), descriptor.name));
        } else if (Result<P> value = detail::read_keyed<P>(args, descriptor.name);
                   !value.has_value()) {
          status = error(std::move(value).error());
        }
      }
      return status.has_value();
    };
    (void)(check_one(std::get<J>(params), std::type_identity<ParamOf<I, J>>{}) && ...);
    return status;
  }

  template <std::size_t I>
  static Status check(const platform::desktop::Invocation& call) {
    return check_keyed<I>(
        call, std::make_index_sequence<std::tuple_size_v<typename BodyOf<I>::Arguments>>{});
  }

  using Checker = Status (*)(const platform::desktop::Invocation&);
  template <std::size_t... I>
  static constexpr std::array<Checker, count> make_checkers(std::index_sequence<I...>) {
    return {&check<I>...};
  }
  static constexpr std::array<Checker, count> checkers =
      make_checkers(std::make_index_sequence<count>{});

  template <std::size_t... I>
  static constexpr std::array<Handler, count> make_handlers(std::index_sequence<I...>) {
    return {&run<I>...};
  }

  static constexpr std::array<Handler, count> handlers =
      make_handlers(std::make_index_sequence<count>{});
};

// One table's routing and argument check as plain functions, so tables compiled
// in separate files can be routed among together.
struct TableEntry {
  bool (*route)(platform::desktop::Invocation&& call,
                std::shared_ptr<platform::desktop::Reply> reply, const CallContext& context);
  std::optional<Status> (*check_arguments)(const platform::desktop::Invocation& call);
  std::span<const std::string_view> names;
};

template <class Table>
TableEntry table_entry() {
  return {&Dispatcher<Table>::route, &Dispatcher<Table>::check_arguments, Dispatcher<Table>::names};
}

}  // namespace ipc
