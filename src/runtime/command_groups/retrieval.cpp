#include "runtime/command_groups/retrieval.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry retrieval() { return ipc::table_entry<RetrievalCommands>(); }

}  // namespace runtime::command_groups
