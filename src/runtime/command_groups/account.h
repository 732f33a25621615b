// Sign-in, session, account and back-end meeting-session commands: one row per command (see
// ipc/command.h for the row vocabulary). Compiled in its own file, command_groups/account.cpp;
// runtime/command_table routes among the groups, and a command name belongs to one group only.
#pragma once
#include <tuple>

#include "auth/flows/account.h"
#include "auth/flows/commands.h"
#include "auth/session/commands.h"
#include "auth/state/commands.h"
#include "db/backend/commands.h"
#include "db/users/users.h"
#include "ipc/command.h"
#include "platform/desktop/desktop.h"

namespace runtime::command_groups {
struct AccountCommands {
  static constexpr auto rows = std::tuple{
      // Sign-in state.
      ipc::sync<"get_app_state", &auth::state::commands::get_app_state>(ipc::injected),
      ipc::async<"get_current_user", &auth::session::commands::get_current_user>(ipc::injected,
                                                                                 ipc::injected),
      // Sign-in and the Calendar grant.
      ipc::async<"sign_in_with_google", &auth::flows::commands::sign_in_with_google>(),
      ipc::async<"sign_in_with_microsoft", &auth::flows::commands::sign_in_with_microsoft>(),
      ipc::async<"sign_in_with_browser", &auth::flows::commands::sign_in_with_browser>(),
      ipc::async<"connect_google_calendar", &auth::flows::commands::connect_google_calendar>(),
      // The session's end.
      ipc::async<"sign_out", &auth::flows::account::commands::sign_out>(ipc::injected,
                                                                        ipc::injected),
      ipc::async<"delete_account", &auth::flows::account::commands::delete_account>(ipc::injected,
                                                                                    ipc::injected),
      ipc::async<"refresh_user_profile", &auth::flows::account::commands::refresh_user_profile>(
          ipc::injected, ipc::injected),
      // Back-end meeting sessions.
      ipc::async<"start_meeting_session", &db::backend::commands::start_meeting_session>(),
      ipc::async<"end_meeting_session", &db::backend::commands::end_meeting_session>(
          ipc::key("meetingId")),
      // The accounts table of the shared database.
      ipc::sync<"create_or_update_user", &db::users::commands::create_or_update_user>(
          ipc::key("user")),
      ipc::sync<"get_user_by_google_id", &db::users::commands::get_user_by_google_id>(
          ipc::key("googleId")),
      ipc::sync<"migrate_user_from_keychain", &db::users::commands::migrate_user_from_keychain>(
          ipc::key("userProfile")),
  };
};

}  // namespace runtime::command_groups
