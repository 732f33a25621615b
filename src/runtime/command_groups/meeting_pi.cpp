/*
 * Produces the MeetingPiCommands entry, so the worker and summary headers stay out of groups.h.
 */
#include "runtime/command_groups/meeting_pi.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry meeting_pi() { return ipc::table_entry<MeetingPiCommands>(); }

}  // namespace runtime::command_groups
