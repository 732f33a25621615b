// The context a Meeting Pi worker serves: its kind (live meeting or general
// chat) and its owner (the signed-in user's scope), and the keys and the
// pseudonymous scope label derived from them.
#pragma once
#include <string>
#include <string_view>

#include "meeting_context/format.h"

namespace meeting_pi {

// The journal's own kinds: a worker serves one journal.
using ContextKind = meeting_context::ContextKind;

// "live_meeting" or "general".
std::string_view kind_text(ContextKind kind);

struct ContextOwner {
  std::string scope;  // lower-case hex SHA-256 of the signed-in user's id
  ContextKind kind = ContextKind::live_meeting;
};

// owner:kind:meeting:journal — indexes the registry.
std::string session_key(std::string_view owner, ContextKind kind, std::string_view meeting_id,
                        std::string_view journal_id);
// owner:meeting:journal — marks an ended context (either kind).
std::string context_key(std::string_view owner, std::string_view meeting_id,
                        std::string_view journal_id);
// "meeting:<uuid>" or "general:<uuid>": a version-4-shaped UUID made from the
// SHA-256 of owner:kind:meeting:tail, the tail empty for a live meeting and the
// journal id for a general chat. Written in log lines instead of the ids.
std::string scope_label(std::string_view owner, ContextKind kind, std::string_view meeting_id,
                        std::string_view journal_id);

// A short tag of an exit description: letters lowered, ASCII letters and
// digits kept, other runs turned into one "_", only the first 40 characters
// looked at, "_" stripped from both ends.
std::string exit_status_tag(std::string_view text);

}  // namespace meeting_pi
