// The threads on which the back-end token code reads and writes the token store
// (keychain calls), apart from the process's blocking pool.
//
// A database open on a blocking-pool thread that finds no stored database key
// blocks that thread until the key fetch, a task on the runtime, answers; the
// fetch in turn loads the sign-in record, perhaps refreshes the bearer token and
// stores the key. Were those store calls jobs of the blocking pool, enough
// simultaneous opens would hold every pool thread waiting for fetches whose
// store calls queue behind them, and no database command would ever finish.
// The store calls therefore run here: these threads only ever wait for the
// secret store, never for a task or another job, so they always make progress.
//
// Threads: any coroutine; resumes on its own executor, as run_blocking() does.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <type_traits>
#include <utility>

#include "core/blocking_pool.h"

namespace backend_auth::detail {

// Two threads named "token-store-N", started at first use and never stopped
// (work may still be running at exit).
core::async::BlockingPool& store_pool();

template <class F>
boost::asio::awaitable<core::async::TaskResult<std::invoke_result_t<F&>>> run_store_call(F fn) {
  return store_pool().run(std::move(fn));
}

}  // namespace backend_auth::detail
