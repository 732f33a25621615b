/*
 * Watches a folder's Codex chats for one that is neither the source nor already known, and stores
 * its id as the meeting copy. Each round checks the tab, then the chats, then sleeps.
 */
#include "lumivar/sessions/codex_copy.h"

#include <utility>
#include <vector>

#include "logging/logging.h"
#include "lumivar/sessions/codex.h"
#include "lumivar/term/session.h"
#include "lumivar/tool/connector.h"
#include "mode_files/agent_session.h"

namespace lumivar::sessions {

void remember_codex_copy(std::string directory_id, std::string folder, std::string source,
                         std::set<std::string> known, std::weak_ptr<term::Session> tab,
                         const CodexWatch& watch) {
  const core::clock::Clock& clock = *watch.clock;
  const core::clock::MonoTime start = clock.monotonic_now();
  const std::filesystem::path home = watch.codex_home ? *watch.codex_home : tool::codex_home();
  // Elapsed time is cut to whole seconds: with a limit of 900 s a round may still begin at 899.9
  // s, but not at 900 s.
  while (std::chrono::duration_cast<std::chrono::seconds>(clock.monotonic_now() - start) <
         watch.limit) {
    {
      // The strong reference ends with this block; held through the sleep, it would keep a closed
      // tab alive until the next round.
      const std::shared_ptr<term::Session> session = tab.lock();
      if (!session || session->exited()) return;
    }
    const std::vector<AgentSession> chats = codex_sessions(home, folder);
    if (std::optional<std::string> copy = new_codex_chat(chats, known, source)) {
      if (Status remembered = mode_files::agent_session::set_copy(directory_id, *copy);
          !remembered.has_value()) {
        logging::write("lumivar: Codex meeting copy not remembered: {}", remembered.error());
      } else {
        logging::write("lumivar: remembered the Codex meeting copy");
      }
      return;
    }
    clock.sleep_for(watch.poll);
  }
}

}  // namespace lumivar::sessions
