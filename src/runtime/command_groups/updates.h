// Update commands: the update policy, the download page and the store listing,
// and the in-app self-update; one row per command (see ipc/command.h for the row
// vocabulary). Compiled in its own file, command_groups/updates.cpp;
// runtime/command_table routes among the groups, and a command name belongs to
// one group only.
#pragma once
#include <tuple>

#include "ipc/command.h"
#include "updates/download_page.h"
#include "updates/policy.h"
#include "updates/self_update.h"
#include "updates/store.h"

namespace runtime::command_groups {

struct UpdateCommands {
  static constexpr auto rows = std::tuple{
      ipc::async<"check_update_policy", &updates::policy::check_update_policy>(
          ipc::key("platformOverride"), ipc::key("versionOverride")),
      ipc::sync<"open_update_location", &updates::download_page::open_update_location>(
          ipc::key("downloadUrl")),
      ipc::sync<"open_store_listing", &updates::store::open_store_listing>(),
      ipc::async<"check_store_update", &updates::store::check_store_update>(ipc::injected),
      ipc::sync<"self_update_supported", &updates::self_update::self_update_supported>(),
      ipc::async<"prepare_update", &updates::self_update::prepare_update>(),
      ipc::async<"apply_update", &updates::self_update::apply_update>(),
  };
};

}  // namespace runtime::command_groups
