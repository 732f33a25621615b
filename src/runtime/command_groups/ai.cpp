#include "runtime/command_groups/ai.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry ai() { return ipc::table_entry<AiCommands>(); }

}  // namespace runtime::command_groups
