// One test's back end and secret items: a devserver stand-in, the token code
// pointed at it (its environment and bearer source, the back-end client's token
// source), the process's items in an in-memory fake store, and a manual clock
// that starts at the real current time (the stand-in's own tokens expire by real
// time). The destructor undoes the wiring (items then go to an empty fake store,
// never the desktop's keyring) and raises the session generation, so nothing
// cached by one test reaches the next.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "auth/token.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "devserver/devserver.h"
#include "support/fake_store.h"

namespace db::backend {
class BackendClient;
}

namespace stand_in {

inline constexpr std::string_view user_id = "dev-user-1";
inline constexpr std::string_view google_token = "ya29.stored-google-token";

class StandIn {
 public:
  StandIn();
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  devserver::Server& server() { return *server_; }
  platform::secrets::fake::FakeStore& items() { return *items_; }
  core::clock::ManualClock& clock() { return clock_; }
  std::int64_t now() const { return clock_.unix_seconds(); }

  // The development user signed in: back-end tokens the stand-in issued (the
  // access token stored as expiring `access_left` from now), a Google token
  // valid for an hour, verified now.
  auth::token::Tokens signed_in(std::chrono::seconds access_left = std::chrono::hours{1});
  // Saves through the process's token store (which stamps it).
  void store(const auth::token::Tokens& tokens);
  // What the process's token store holds now (its cache emptied first).
  Result<auth::token::Tokens> stored();

  // A back-end client of its own addressing the stand-in; its bearer tokens come
  // from backend_auth::get_valid_access_token.
  std::shared_ptr<const db::backend::BackendClient> client();

  // Runs `task` on the test's runtime and waits for its result.
  template <class T>
  core::async::TaskResult<T> run(boost::asio::awaitable<T> task) {
    return runtime_.spawn(std::move(task)).wait();
  }
  core::async::Runtime& runtime() { return runtime_; }

 private:
  core::clock::ManualClock clock_;
  std::unique_ptr<devserver::Server> server_;
  std::shared_ptr<platform::secrets::fake::FakeStore> items_;
  core::async::Runtime runtime_{{.threads = 2, .thread_name_prefix = "test-async"}};
};

}  // namespace stand_in
