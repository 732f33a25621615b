// Single flight: concurrent callers asking for the same key share one run.
//
//   core::async::SingleFlight<std::string, Result<Token>> refresh;
//   auto fetch = [account_id] { return fetch_token(account_id); };  // named: see core/runtime.h
//   Result<Token> token = co_await refresh.run(account_id, std::move(fetch));
//
// run(key, make) joins the run in flight for `key`, or, when there is none,
// starts one with the awaitable returned by make() (called at once, on the
// calling thread, only by the caller that starts the run). Every caller of the
// run then gets a copy of its result: the value, the task's own Result
// unchanged, or error(failure_prefix + cause) when the run threw or was
// destroyed unfinished (causes as in core/async_failure.h; each caller passes
// its own prefix). A run leaves the table before its callers are woken, so a
// call after completion starts a new run. T must be copyable.
//
// Threads: run() may be called from any coroutine on any executor and resumes
// on the caller's own. The run is spawned on the executor of the caller that
// started it (keep the objects make()'s awaitable refers to alive for the
// whole run) and is independent of its callers: cancelling a caller (through
// its cancellation slot) only makes that caller throw operation_aborted; the
// run goes on for the others, and to its end even when no caller is left.
// Ownership: the SingleFlight must be alive when a run() call starts; it may
// be destroyed while runs are in flight, which finish and still reach their
// callers.
#pragma once
#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/async_failure.h"
#include "core/detail/async_parked.h"
#include "core/detail/async_spawn.h"

namespace core::async {

namespace detail {

template <class T>
struct Flight {
  std::optional<Outcome<T>> outcome;               // guarded by the table's mutex
  std::vector<std::shared_ptr<ParkedOp>> waiters;  // guarded by the table's mutex
};

template <class Key, class T, class Hash, class KeyEqual>
struct FlightTable {
  std::mutex mutex;
  std::unordered_map<Key, std::shared_ptr<Flight<T>>, Hash, KeyEqual> flights;  // guarded by mutex
};

// Ends one run exactly once: with its outcome, or, when destroyed first (the
// run's frame went away unfinished), with "task was cancelled".
template <class Key, class T, class Hash, class KeyEqual>
class FlightCompleter {
 public:
  FlightCompleter(std::shared_ptr<FlightTable<Key, T, Hash, KeyEqual>> table, Key key,
                  std::shared_ptr<Flight<T>> flight)
      : table_(std::move(table)), key_(std::move(key)), flight_(std::move(flight)) {}
  FlightCompleter(FlightCompleter&& other) noexcept
      : table_(std::move(other.table_)),
        key_(std::move(other.key_)),
        flight_(std::exchange(other.flight_, nullptr)) {}
  FlightCompleter& operator=(FlightCompleter&&) = delete;
  ~FlightCompleter() {
    if (flight_ != nullptr) complete(std::unexpected(std::string(task_cancelled_text)));
  }

  void complete(Outcome<T>&& outcome) {
    const std::shared_ptr<Flight<T>> flight = std::exchange(flight_, nullptr);
    std::lock_guard lock(table_->mutex);
    const auto it = table_->flights.find(key_);
    if (it != table_->flights.end() && it->second == flight) table_->flights.erase(it);
    flight->outcome.emplace(std::move(outcome));
    for (const auto& waiter : flight->waiters) waiter->wake();
    flight->waiters.clear();
  }

 private:
  std::shared_ptr<FlightTable<Key, T, Hash, KeyEqual>> table_;
  Key key_;
  std::shared_ptr<Flight<T>> flight_;
};

template <class Key, class T, class Hash, class KeyEqual>
boost::asio::awaitable<void> fly(FlightCompleter<Key, T, Hash, KeyEqual> completer,
                                 boost::asio::awaitable<T> task) {
  completer.complete(co_await outcome_of(std::move(task)));
}

template <class Key, class T, class Hash, class KeyEqual>
boost::asio::awaitable<TaskResult<T>> await_flight(
    std::shared_ptr<FlightTable<Key, T, Hash, KeyEqual>> table, std::shared_ptr<Flight<T>> flight,
    std::shared_ptr<ParkedOp> op, std::string failure_prefix) {
  try {
    co_await park(op);
  } catch (...) {
    if (!op->withdraw()) {
      std::lock_guard lock(table->mutex);
      std::erase(flight->waiters, op);
      throw;
    }
  }
  std::optional<Outcome<T>> outcome;
  {
    std::lock_guard lock(table->mutex);
    outcome = flight->outcome;
  }
  co_return to_task_result(std::move(*outcome), failure_prefix);
}

}  // namespace detail

template <class Key, class T, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class SingleFlight {
 public:
  using Value = TaskResult<T>;

  SingleFlight() : table_(std::make_shared<Table>()) {}
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // `make` is a callable returning boost::asio::awaitable<T>.
  template <class Make>
  boost::asio::awaitable<Value> run(Key key, Make make, std::string failure_prefix = {}) {
    const std::shared_ptr<Table> table = table_;
    auto op = std::make_shared<detail::ParkedOp>();
    std::shared_ptr<detail::Flight<T>> flight;
    bool starts = false;
    {
      std::lock_guard lock(table->mutex);
      auto& slot = table->flights[key];
      if (slot == nullptr) {
        slot = std::make_shared<detail::Flight<T>>();
        starts = true;
      }
      flight = slot;
      flight->waiters.push_back(op);
    }
    if (starts) {
      Completer completer(table, std::move(key), flight);
      std::optional<boost::asio::awaitable<T>> task;
      try {
        task.emplace(make());
      } catch (...) {
        completer.complete(std::unexpected(describe_failure(std::current_exception())));
      }
      if (task.has_value()) {
        detail::spawn_detached(co_await boost::asio::this_coro::executor,
                               detail::fly(std::move(completer), std::move(*task)));
      }
    }
    co_return co_await detail::await_flight(table, std::move(flight), std::move(op),
                                            std::move(failure_prefix));
  }

 private:
  using Table = detail::FlightTable<Key, T, Hash, KeyEqual>;
  using Completer = detail::FlightCompleter<Key, T, Hash, KeyEqual>;

  std::shared_ptr<Table> table_;
};

}  // namespace core::async
