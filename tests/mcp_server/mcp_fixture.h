// A signed-in user's encrypted database on a fake host (db/user_db's fixture: a
// temporary folder, a manual clock, the real migrations), with helpers to add
// client rows directly and to run the command bodies on a runtime of the test's
// own. The token cache is process-wide: every fixture starts and ends with it
// empty.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "db/user_db/connection.h"
#include "db/user_db/user_db_fixture.h"
#include "mcp_server/auth.h"
#include "mcp_server/server.h"
#include "mcp_server/store/clients.h"

namespace mcp_test {

namespace connection = db::user_db::connection;

class McpStore {
 public:
  McpStore() {
    mcp_server::auth::invalidate();
    fake.sign_in("alice", "alice-key");
    runtime_.start();
  }
  ~McpStore() { mcp_server::auth::invalidate(); }

  const db::user_db::host::Host& host() const { return fake.host(); }
  std::shared_ptr<const db::user_db::host::Host> host_ptr() const {
    return std::make_shared<db::user_db::host::Host>(fake.host());
  }
  std::int64_t now() { return mcp_server::auth::now_ms(fake.clock()); }
  void advance_ms(std::int64_t ms) { fake.clock().advance(std::chrono::milliseconds(ms)); }

  // A fresh connection to the signed-in user's database.
  connection::OpenDb open() {
    auto db = connection::prepare_and_open(fake.host());
    EXPECT_TRUE(db.has_value()) << db.error();
    return std::move(*db);
  }
  void exec(const std::string& sql) {
    connection::OpenDb db = open();
    const Status done = db.connection.exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
  }
  std::int64_t query_int(const std::string& sql) {
    connection::OpenDb db = open();
    return user_db_test::query_int(db.connection, sql);
  }
  std::string query_text(const std::string& sql) {
    connection::OpenDb db = open();
    return user_db_test::query_text(db.connection, sql);
  }

  // Adds a row as the store would, for the plain token `token`, created now.
  mcp_server::store::ClientRow add_client(std::string id, const std::string& token,
                                          std::vector<std::string> scopes = {"meetings:read"},
                                          std::optional<std::int64_t> expires_at = std::nullopt) {
    mcp_server::store::ClientRow row{.id = std::move(id),
                                     .name = "Client",
                                     .client_profile = "other",
                                     .token_hash = mcp_server::auth::token_hash(token),
                                     .scopes = std::move(scopes),
                                     .created_at = now(),
                                     .expires_at = expires_at,
                                     .last_used_at = std::nullopt};
    const Status added = mcp_server::store::insert_client(host(), row, 100);
    EXPECT_TRUE(added.has_value()) << added.error();
    return row;
  }

  // Runs a command body to its end.
  template <class T>
  T run(boost::asio::awaitable<T> body) {
    return runtime_.spawn(std::move(body)).wait();
  }

  user_db_test::FakeHost fake;

 private:
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
};

// Points the server at `store`'s fake environment, host and clock (version
// 1.2.3, installed as /usr/bin/brisvale), with no start error recorded. Open
// event streams show their keep-alive after `keep_alive`; the listener has
// `listener`'s limits.
inline void configure_server(McpStore& store,
                             std::chrono::milliseconds keep_alive = std::chrono::milliseconds(150),
                             mcp_server::http::ListenerLimits listener = {}) {
  mcp_server::server::set_error(std::nullopt);
  mcp_server::server::configure({.env = &store.fake.env(),
                                 .host = store.host_ptr(),
                                 .version = "1.2.3",
                                 .executable = std::filesystem::path("/usr/bin/brisvale"),
                                 .clock = &store.fake.clock(),
                                 .stream_keep_alive = keep_alive,
                                 .listener = std::move(listener)});
}
// Stops the server and undoes configure_server().
inline void release_server(McpStore& store) {
  (void)store.run(mcp_server::server::mcp_set_enabled(false));
  mcp_server::server::set_error(std::nullopt);
  mcp_server::server::configure({});
}

// The error text of a result, or "(succeeded)".
template <class T>
std::string error_of(const Result<T>& result) {
  return result.has_value() ? std::string("(succeeded)") : result.error();
}

// A token of the right form for a test's own rows.
inline std::string token_for(char fill) { return "bmcp_" + std::string(43, fill); }

}  // namespace mcp_test
