/*
 * The server starts inside a static's initialiser, so it starts once and BACKEND_URL is set before
 * any caller gets the reference; a failed start aborts the program.
 */
#include "process_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace backend_test {

devserver::Server& process_stand_in() {
  static const std::unique_ptr<devserver::Server> server = [] {
    Result<std::unique_ptr<devserver::Server>> started = devserver::Server::start({});
    if (!started.has_value()) {
      ADD_FAILURE() << "devserver: " << started.error();
      std::abort();
    }
    ::setenv("BACKEND_URL", (*started)->base_url().c_str(), 1);
    return std::move(*started);
  }();
  return *server;
}

}  // namespace backend_test
