// What the people operations need from the application, in one value so that
// tests run them against fakes: the user database host (sign-in, key, files),
// the event sender of the interface (all windows), the clock and the
// environment (the config folder of the legacy import).
//
// desktop_context() is the application's: the process host and the desktop's
// emit. A failed emit is ignored, as every people event's sender does.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/env.h"
#include "core/result.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace speaker_verification {

struct Context {
  std::shared_ptr<const db::user_db::host::Host> host;
  std::function<void(std::string_view event, std::string payload)> emit;
  const core::clock::Clock* clock = &core::clock::system_clock();
  const core::env::Env* env = &core::env::system_env();

  // A fresh keyed connection to the signed-in user's database.
  Result<db::user_db::connection::OpenDb> open() const;
  // Sends `payload` (JSON text) as `event` to every window; failures are dropped.
  void send(std::string_view event, std::string payload) const;
  std::int64_t now() const;
};

Context desktop_context(const std::shared_ptr<platform::desktop::Desktop>& desktop);

}  // namespace speaker_verification
