#include "runtime/command_groups/speakers.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry speakers() { return ipc::table_entry<SpeakersCommands>(); }

}  // namespace runtime::command_groups
