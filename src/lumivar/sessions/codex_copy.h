// The watcher that learns the id of a meeting copy Codex made by itself: a tab
// that continues an attached Codex chat by forking it lets Codex choose the
// copy's id, so after the tab starts the folder's Codex chats are looked at
// every 5 s, for up to 900 s, until a chat appears that is neither the copied
// chat nor one known before the tab started. That chat is remembered as the
// folder's meeting copy (and in the meeting-copy register).
//
// Threads: remember_codex_copy() blocks for as long as it watches; run it on a
// thread of its own. It holds only a weak reference to the tab, so it never
// keeps a closed tab alive, and stops at its next look once the tab is gone or
// its child has exited.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/clock.h"

namespace lumivar::term {
class Session;
}  // namespace lumivar::term

namespace lumivar::sessions {

// How the watcher waits (test seams; the defaults are the product's).
struct CodexWatch {
  const core::clock::Clock* clock = &core::clock::system_clock();
  std::chrono::seconds poll{5};
  // The watcher looks while the whole seconds since its start are below this.
  std::chrono::seconds limit{900};
  // None: Codex's home folder of the user (tool::codex_home()).
  std::optional<std::filesystem::path> codex_home;
};

// Watches for the copy of chat `source` in `folder` and remembers it for the
// mode folder `directory_id`. `known` holds the folder's Codex chat ids from
// before the tab started (codex_chat_ids() of lumivar/sessions/codex.h).
void remember_codex_copy(std::string directory_id, std::string folder, std::string source,
                         std::set<std::string> known, std::weak_ptr<term::Session> tab,
                         const CodexWatch& watch = {});

}  // namespace lumivar::sessions
