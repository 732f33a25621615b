// What the tab-opening commands share: how a tab starts its agent program
// (Launch, as the interface sends it), the answer with the tab's description and
// a notice (Created), the mode key that names a mode's instructions, new tab ids
// and the folder a tab asked to start in. The commands themselves are
// lumivar_term_create (lumivar/agent/create.h) and lumivar_login.
//
// Threads: any. tab_folder() blocks on the file system (blocking pool); the
// rest only computes (new_tab_id() reads the system's random source).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/session.h"
#include "lumivar/term/shell.h"

namespace lumivar {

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

// The folder a tab asked to start in `cwd` runs in: files::resolve() of it,
// shown as files::display() gives it. Errors: those of files::resolve(), and
// "'{}' is not a folder" with `cwd` as given when it names no folder. Blocks on
// the file system.
Result<std::string> tab_folder(const std::string& cwd);

}  // namespace lumivar
