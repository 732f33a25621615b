// The IPC commands built directly on the keyed open and the cached read
// connection: create and migrate the signed-in user's database, probe whether it
// accepts a write, and open the read connection ahead of the first read. Each
// runs its work on the blocking pool; a worker that fails answers
// "<command> join error: {}" ("ensure_user_brisvale_db worker join error: {}").
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "core/result.h"
#include "db/user_db/host.h"

namespace db::user_db::connection_commands {

// ensure_user_brisvale_db: "sqlite:profiles/<uid>/brisvale.db", or the open's text.
boost::asio::awaitable<Result<std::string>> ensure_user_brisvale_db();
// db_check_writable: null, or the probe's text.
boost::asio::awaitable<Status> db_check_writable();
// warm_user_read_conn: null, or the read connection's failure text.
boost::asio::awaitable<Status> warm_user_read_conn();

// The same for a given host (tests).
boost::asio::awaitable<Result<std::string>> ensure_user_brisvale_db_with(
    std::shared_ptr<const host::Host> host);
boost::asio::awaitable<Status> db_check_writable_with(std::shared_ptr<const host::Host> host);
boost::asio::awaitable<Status> warm_user_read_conn_with(std::shared_ptr<const host::Host> host);

}  // namespace db::user_db::connection_commands
