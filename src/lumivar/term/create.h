// Opening a terminal tab for the interface (lumivar_term_create): its folder,
// shell, size, origin and private flag, and the tab's description with a notice
// for the user.
//
// Plain shell tabs are complete. A tab asked for with an agent program opens as
// a private or folder shell tab with the notice "{} isn't installed." when the
// program is not on the tabs' PATH; starting an installed agent program in a
// tab is not built yet, and is refused with agent_not_ready_text.
//
// Threads: the command runs on the async runtime; the folder lookup and the
// start run on the blocking pool (the start may wait up to about 5 s for the
// login shell's PATH while its cache is empty).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/session.h"
#include "lumivar/term/shell.h"

namespace lumivar {

class LumivarState;

// The refusal of a tab for an agent program that is installed.
inline constexpr std::string_view agent_not_ready_text =
    "Agent programs can't be started in a tab yet. Open a shell tab instead.";

// How a tab starts its agent program.
struct Launch {
  std::optional<std::string> mode_id;
  std::string mode_prompt;
  tool::ClaudeModel claude_model = tool::ClaudeModel::sonnet;
  tool::Effort effort = tool::Effort::medium;
  bool claude_auto = true;
  bool prefer_selected = false;
};

constexpr auto json_record(core::json::Tag<Launch>) {
  using core::json::field;
  constexpr core::json::FieldOptions optional_key{.default_if_missing = true};
  return core::json::record<Launch>(
      "Launch", {.accept_array = true}, field<&Launch::mode_id>("modeId", optional_key),
      field<&Launch::mode_prompt>("modePrompt", optional_key),
      field<&Launch::claude_model>("claudeModel", optional_key),
      field<&Launch::effort>("effort", optional_key),
      field<&Launch::claude_auto>("claudeAuto", optional_key),
      field<&Launch::prefer_selected>("preferSelected", optional_key));
}

// The launch when the interface sends none (note: Claude auto off).
Launch default_launch();

// The answer of lumivar_term_create: the tab's TermInfo keys, in that
// record's order, then "notice".
struct Created {
  std::string id;
  std::string shell;
  std::optional<tool::Connector> agent;
  std::string cwd;
  bool exited = false;
  std::optional<std::string> title;
  bool is_private = false;
  std::optional<std::string> origin;
  std::optional<std::string> notice;

  static Created from(term::TermInfo info, std::optional<std::string> notice);
};

constexpr auto json_record(core::json::Tag<Created>) {
  using core::json::field;
  return core::json::record<Created>(
      "Created", field<&Created::id>("id"), field<&Created::shell>("shell"),
      field<&Created::agent>("agent"), field<&Created::cwd>("cwd"),
      field<&Created::exited>("exited"), field<&Created::title>("title"),
      field<&Created::is_private>("private"), field<&Created::origin>("origin"),
      field<&Created::notice>("notice"));
}

// The mode id (or "general") + "\n" + the prompt trimmed of white space.
std::string mode_key(const std::optional<std::string>& mode_id, std::string_view prompt);

// "lumivar-" + a random version-4 UUID.
std::string new_tab_id();

// IPC lumivar_term_create. Errors: files::resolve()'s texts, "'{}' is not a
// folder" (cwd as given), spawn()'s texts, agent_not_ready_text, "start task
// failed: {}".
boost::asio::awaitable<Result<Created>> lumivar_term_create(
    std::shared_ptr<LumivarState> state, std::optional<shell::Shell> shell,
    std::optional<tool::Connector> connector, std::optional<std::string> cwd,
    std::optional<Launch> launch, std::optional<std::string> origin, std::uint16_t rows,
    std::uint16_t cols);

}  // namespace lumivar
