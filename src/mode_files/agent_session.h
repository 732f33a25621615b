// The agent-session tables of connected folders: at most one outside agent's
// session per folder (mode_agent_sessions) and the session ids recorded as
// meeting copies of such sessions (lumivar_meeting_copies, rows only ever
// added). The connected-folder subsystem reads and writes their rows; here they
// are created and brought up to date, as one step of the mode-file table setup.
// Blocking; runs on the connection being prepared.
#pragma once
#include "core/result.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace mode_files::agent_session {

// Errors: "create mode_agent_sessions: {}", "inspect mode_agent_sessions: {}",
// "add copy_id: {}", "create lumivar_meeting_copies: {}", "seed
// lumivar_meeting_copies: {}".
Status create_table(platform::sqlite::Connection& connection);

}  // namespace mode_files::agent_session
