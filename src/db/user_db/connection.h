// Per-user database connections. For now it holds the process's memory of the
// last user whose database was opened: the uid of the most recent open that got
// past the sign-in check. It is never cleared while the process runs, not even at
// sign-out, so logs written after a sign-out still carry the previous user. The
// persistence log's writers, the spool and the slow-call records read it.
//
// Thread-safe: one short lock guards the copy in and out; nothing blocks
// otherwise and nothing fails.
//
//   db::user_db::connection::remember_uid(uid);  // by the keyed open
//   std::string uid = db::user_db::connection::last_session_uid().value_or("");
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace db::user_db::connection {

// Records `uid` as the last opened user, replacing the previous one.
void remember_uid(std::string_view uid);

// A copy of the last opened user's uid, or nothing when no open has got past the
// sign-in check since the process started.
std::optional<std::string> last_session_uid();

}  // namespace db::user_db::connection
