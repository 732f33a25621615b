#include "runtime/command_groups/account.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry account() { return ipc::table_entry<AccountCommands>(); }

}  // namespace runtime::command_groups
