// The local teardown shared by sign-out and the forced logout (account.h lists
// its steps), and the registry of the other subsystems' listeners. Private to
// auth/flows.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "auth/flows/account.h"
#include "core/result.h"

namespace auth::flows::detail {

// Which way the session ends: sign-out logs its window requests and a failed
// emit; the forced logout does neither.
enum class TeardownKind { sign_out, forced };

// Runs the listeners registered for `step`, in registration order.
void run_teardown_listeners(account::TeardownStep step, platform::desktop::Desktop& app);

boost::asio::awaitable<Status> local_teardown(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager,
                                              std::optional<std::string> message,
                                              TeardownKind kind);

}  // namespace auth::flows::detail
