/*
 * Fills the unset members of a Context one by one, so a caller may replace a single member and
 * still get the process's own for the rest.
 */
#include "auth/session/context.h"

#include "core/runtime.h"
#include "db/backend/backend.h"

namespace auth::session {

Context resolved(Context context) {
  if (context.clock == nullptr) context.clock = &core::clock::system_clock();
  if (context.timer == nullptr) context.timer = steady_timer();
  // The lambda defers the client lookup to the moment a check or refresh asks for it, so a
  // creation error surfaces there and not here.
  if (!context.backend) {
    context.backend = []() -> Result<std::shared_ptr<const db::backend::BackendClient>> {
      return db::backend::backend();
    };
  }
  if (context.runtime == nullptr) context.runtime = &core::async::runtime();
  return context;
}

}  // namespace auth::session
