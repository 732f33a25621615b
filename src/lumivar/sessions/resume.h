// Which chat a new agent tab in a mode folder continues: the attached chat
// itself, its remembered meeting copy, or a new meeting copy made now. For
// Claude Code and Pi the new copy's id is chosen here and remembered in the
// connected-folder store before the tab starts (the agent program then creates
// the copy under that id); Codex picks its copy's id itself, so that tab is
// answered Fork and remember_codex_copy (lumivar/sessions/codex_copy.h) learns
// the id afterwards.
//
// Threads: any; blocks on the connected-folder store and the agents' chat
// stores (blocking pool only). Keeps nothing in memory: every call reads the
// store and the chat stores afresh. Nothing fails: an unreadable attachment
// list is logged and counts as none.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "lumivar/sessions/stores.h"
#include "lumivar/tool/connector.h"
#include "lumivar/tool/start_line.h"

namespace lumivar::sessions {

// The answer of resume_for().
struct Resume {
  // No attachment of the mode belongs to the tab's folder: the tab starts as
  // usual.
  struct Unattached {};
  // The tab continues a chat of this mode folder as `start` says.
  struct Chat {
    std::string directory_id;
    tool::Start start;
    tool::Connector connector;
  };
  // The folder has an attachment but no chat is left to continue (or its agent
  // is unknown): the tab starts a new chat and the user is told.
  struct Gone {};

  std::variant<Unattached, Chat, Gone> form;

  // The chat to continue, or null for Unattached and Gone.
  const Chat* chat() const { return std::get_if<Chat>(&form); }
  bool is_gone() const { return std::holds_alternative<Gone>(form); }
};

// The chat a new tab of mode `mode_id` with working folder `folder` continues,
// with the user's chat stores (Stores::for_user()).
Resume resume_for(std::string_view mode_id, std::string_view folder);
// The same over the given chat stores.
Resume resume_for(const Stores& stores, std::string_view mode_id, std::string_view folder);

// A new chat id for a meeting copy: a random version-4 UUID, lower-case
// hyphenated (36 characters).
std::string new_copy_id();

}  // namespace lumivar::sessions
