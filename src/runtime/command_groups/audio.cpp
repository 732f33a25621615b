#include "runtime/command_groups/audio.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry audio() { return ipc::table_entry<AudioCommands>(); }

}  // namespace runtime::command_groups
