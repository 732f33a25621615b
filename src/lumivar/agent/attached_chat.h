// Whether a new agent tab in a mode folder continues the chat attached to that
// folder: the attachment lookup, the selected program's precedence when the user
// asked for it, a short wait for a running compaction of a Claude Code copy,
// the sign-in check of the program that would continue the chat, and what the
// tab then records: the meeting copy it continues, and for a Codex copy, what
// the watcher needs to learn the copy's id. Also the three notices that tell the
// user why a tab did not continue the chat.
//
// Threads: continue_attached() runs on the async runtime and awaits its
// blocking steps on the blocking pool (the compaction wait may hold its worker
// for the whole limit); the other functions only compute (from_resume() also
// writes its log line).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/sessions/resume.h"
#include "lumivar/term/compactions.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/start_line.h"

namespace lumivar::agent {

inline constexpr std::string_view chat_gone_notice =
    "The chat attached to this mode no longer exists, so a new one started.";
inline constexpr std::string_view still_compacting_notice =
    "Last meeting's chat is still being summarized, so a fresh chat started.";
// "{} isn't signed in. Choose it in the agent menu to sign in." with the
// program's display name.
std::string signed_out_notice(tool::Connector connector);

// How long a new Claude Code tab waits for the compaction of the copy it would
// continue.
inline constexpr std::chrono::milliseconds compaction_wait{5000};

// The chat of a mode folder that a new tab continues.
struct AttachedChat {
  std::string directory_id;
  tool::Start start;
};

// What a new tab runs: its agent program (none: a plain shell), the chat it
// continues (none: a fresh chat) and the notice for the user.
struct Continuation {
  std::optional<tool::Connector> program;
  std::optional<AttachedChat> chat;
  std::optional<std::string> notice;
};

// The lookup's answer for a tab asked for with `given`: an attached chat makes
// its own program the tab's, unless `prefer_selected` and it belongs to another
// program (then the tab starts `given` fresh); a gone attachment starts `given`
// fresh with chat_gone_notice.
Continuation from_resume(const sessions::Resume& resume, tool::Connector given,
                         bool prefer_selected);

// The whole decision for a tab in `folder` of mode `mode_id`: resume_for(),
// from_resume(), then for a Claude Code chat continued by id a wait of at most
// `wait` for its compaction (still running: a fresh chat and
// still_compacting_notice), then for a chat still to be continued the program's
// sign-in (signed out or key rejected: no program and signed_out_notice). A
// lookup that cannot finish counts as no attachment, a wait that cannot finish
// as no compaction, a sign-in check that cannot finish as no problem.
boost::asio::awaitable<Continuation> continue_attached(
    std::shared_ptr<compact::Compactions> compactions, std::string mode_id, std::string folder,
    tool::Connector given, bool prefer_selected, std::chrono::milliseconds wait = compaction_wait);

// The meeting copy a tab records: for a program continuing a chat by id
// (Resume) or as a copy of a known id (ForkAs) in a folder.
std::optional<compact::CopyTab> copy_record(const Continuation& continuation,
                                            const std::optional<std::string>& folder,
                                            bool is_private);

// What the Codex copy watcher needs: the mode folder's id, the tab's folder and
// the chat Codex copies under an id of its own choosing (Fork).
struct CodexCopyWatch {
  std::string directory_id;
  std::string folder;
  std::string from;
};

std::optional<CodexCopyWatch> codex_copy_watch(const Continuation& continuation,
                                               const std::optional<std::string>& folder);

}  // namespace lumivar::agent
