// What the session code works with: the wall clock, the timer of its waits, the
// back-end client and the runtime its background tasks run on. Every member has
// the process's own as its default; tests replace the ones they drive. A Context
// is copied into the tasks it starts, so what it points to must outlive them.
#pragma once
#include <functional>
#include <memory>

#include "auth/session/timer.h"
#include "core/clock.h"
#include "core/result.h"

namespace core::async {
class Runtime;
}
namespace db::backend {
class BackendClient;
}

namespace auth::session {

struct Context {
  // Wall time: freshness of a session and the time a check is recorded.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Null: steady_timer().
  std::shared_ptr<const Timer> timer;
  // The back-end client, or the text of the error its creation failed with.
  // Empty: the process's client (db::backend::backend()).
  std::function<Result<std::shared_ptr<const db::backend::BackendClient>>()> backend;
  // Where the background tasks run. Null: the process's runtime.
  core::async::Runtime* runtime = nullptr;
};

// `context` with every unset member set to the process's own.
Context resolved(Context context);

}  // namespace auth::session
