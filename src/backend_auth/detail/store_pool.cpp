#include "backend_auth/detail/store_pool.h"

namespace backend_auth::detail {

core::async::BlockingPool& store_pool() {
  // Never destroyed: a store call may still be running at exit.
  static auto* const pool = new core::async::BlockingPool(
      core::async::BlockingPoolOptions{.threads = 2, .thread_name_prefix = "token-store"});
  return *pool;
}

}  // namespace backend_auth::detail
