/*
 * Produces the MeetingContextCommands entry; callers need only groups.h, not the journal's own
 * headers.
 */
#include "runtime/command_groups/meeting_context.h"

#include "runtime/command_groups/groups.h"

namespace runtime::command_groups {

ipc::TableEntry meeting_context() { return ipc::table_entry<MeetingContextCommands>(); }

}  // namespace runtime::command_groups
