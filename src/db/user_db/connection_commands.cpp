/*
 * Runs three blocking calls of the connection module on the blocking pool and awaits their
 * results, so the calling coroutine does no database work on its own thread. Each job holds the
 * host's shared pointer, which keeps the host alive while the worker uses the reference made from
 * it. The forms without a host argument are plain functions that pass on the process's host and
 * return the other form's awaitable.
 */
#include "db/user_db/connection_commands.h"

#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "db/user_db/connection.h"

namespace db::user_db::connection_commands {

using HostPtr = std::shared_ptr<const host::Host>;

boost::asio::awaitable<Result<std::string>> ensure_user_brisvale_db_with(HostPtr host) {
  auto job = [host = std::move(host)]() -> Result<std::string> {
    BV_ASSIGN_OR_RETURN(connection::EnsuredDb db, connection::ensure_brisvale_db(*host));
    // Only the connection string leaves the worker; the file path that came with it is dropped
    // here.
    return std::move(db.connection_string);
  };
  co_return co_await core::async::run_blocking(std::move(job),
                                               "ensure_user_brisvale_db worker join error: ");
}

boost::asio::awaitable<Status> db_check_writable_with(HostPtr host) {
  auto job = [host = std::move(host)] { return connection::check_writable(*host); };
  co_return co_await core::async::run_blocking(std::move(job),
                                               core::async::join_error_prefix("db_check_writable"));
}

boost::asio::awaitable<Status> warm_user_read_conn_with(HostPtr host) {
  auto job = [host = std::move(host)] { return connection::warm_user_read_conn(*host); };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("warm_user_read_conn"));
}

boost::asio::awaitable<Result<std::string>> ensure_user_brisvale_db() {
  return ensure_user_brisvale_db_with(host::process_host());
}

boost::asio::awaitable<Status> db_check_writable() {
  return db_check_writable_with(host::process_host());
}

boost::asio::awaitable<Status> warm_user_read_conn() {
  return warm_user_read_conn_with(host::process_host());
}

}  // namespace db::user_db::connection_commands
