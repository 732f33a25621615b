// The permission commands of the interface (runtime/command_groups gives the
// rows). The asynchronous ones do their blocking work on the blocking pool; the
// synchronous ones run on the main thread.
//
//   get_permissions_status      async  the seven statuses in the fixed order (an
//                                      empty list when the blocking work fails);
//                                      a change is logged (kinds.h)
//   request_permission {id}     async  null, or an error text
//   reset_permission {id}       async  null, or an error text
//   open_permission_settings    sync   null, or an error text
//   reveal_app_in_finder        sync   null, or an error text
//   restart_for_permissions     sync   the installed restart: the application
//                                      ends and a new instance starts
//   finish_permissions_screen   sync   marks the screen finished, emits
//                                      "permissions-screen-done" (null) to all
//   permissions_screen_finished sync   whether it was finished in this process
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "permissions/kinds.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace permissions::commands {

inline constexpr std::string_view screen_done_event = "permissions-screen-done";

boost::asio::awaitable<std::vector<PermissionStatus>> get_permissions_status();
boost::asio::awaitable<Status> request_permission(std::string id);
boost::asio::awaitable<Status> reset_permission(std::string id);
Status open_permission_settings(std::string id);
Status reveal_app_in_finder();
void restart_for_permissions();
void finish_permissions_screen(std::shared_ptr<platform::desktop::Desktop> desktop);
bool permissions_screen_finished();

// What restart_for_permissions does; start-up installs the application's
// restart (release the single-instance socket, run the exit handlers, start the
// new instance, end with 0). Until then it does nothing. Any thread.
void set_restart(std::function<void()> restart);

}  // namespace permissions::commands
