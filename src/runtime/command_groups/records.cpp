/*
 * Instantiates the entry for RecordsCommands here, keeping the database headers out of groups.h.
 */
#include "runtime/command_groups/records.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry records() { return ipc::table_entry<RecordsCommands>(); }

}  // namespace runtime::command_groups
