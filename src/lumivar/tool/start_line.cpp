/*
 * Assembles each command line from text pieces: the quoted program path, a resume part where there
 * is one, the agent's own arguments, a search flag and the permission fragment. startup_command
 * and resume_command share the helpers for these pieces and return the first error they meet, so
 * no partial line gets out. Optional pieces bring their own leading blank, which lets them be
 * empty without leaving a gap. The system-prompt flags are built separately and are not part of
 * either line; prompt_flags decides them from a help text that its two callers fetch.
 */
#include "lumivar/tool/start_line.h"

#include <fmt/format.h>

#include <algorithm>

#include "lumivar/tool/help.h"

namespace lumivar::tool {

namespace {

std::string_view effort_word(Effort effort) {
  switch (effort) {
    case Effort::low:
      return "low";
    case Effort::medium:
      return "medium";
    case Effort::high:
      return "high";
  }
  // Reached only with a value outside the enumerators. Without a default label, a compiler can
  // warn when a new enumerator has no case.
  return "medium";
}

std::string_view model_word(ClaudeModel model) {
  switch (model) {
    case ClaudeModel::haiku:
      return "haiku";
    case ClaudeModel::sonnet:
      return "sonnet";
    case ClaudeModel::opus:
      return "claude-opus-4-6";
  }
  return "sonnet";
}

// The arguments after the program (and after a resume part).
std::string arguments(Connector connector, ClaudeModel model, Effort effort) {
  // Only Claude is given the model; for Codex and Pi the choice has no effect on the line. Claude
  // with sonnet and high gives "--model sonnet --effort high".
  switch (connector.kind) {
    case ConnectorKind::claude:
      return fmt::format("--model {} --effort {}", model_word(model), effort_word(effort));
    case ConnectorKind::codex:
      return fmt::format(
          "-c model_reasoning_effort={} --sandbox read-only --ask-for-approval never",
          effort_word(effort));
    case ConnectorKind::pi:
      return fmt::format("--thinking {} --tools read,grep,find,ls", effort_word(effort));
  }
  return {};
}

// Puts the ids on the line unquoted, so ids_valid() must have accepted `start` first. std::visit
// picks the overload for the kind of start, and the switch inside picks the agent's spelling; Part
// carries the connector because the visit passes in only the alternative.
std::string resume_part(Connector connector, const Start& start) {
  struct Part {
    Connector connector;
    std::string operator()(const Resume& s) const {
      switch (connector.kind) {
        case ConnectorKind::claude:
          return "--resume " + s.id;
        case ConnectorKind::codex:
          return "resume " + s.id;
        case ConnectorKind::pi:
          return "--session " + s.id;
      }
      return {};
    }
    // Codex drops the requested id, so after a ForkAs the caller cannot count on the copy having
    // it.
    std::string operator()(const ForkAs& s) const {
      switch (connector.kind) {
        case ConnectorKind::claude:
          return fmt::format("--resume {} --fork-session --session-id {}", s.from, s.id);
        case ConnectorKind::codex:
          // Codex picks the copy's id itself.
          return "fork " + s.from;
        case ConnectorKind::pi:
          // From "aaaa1111" to "bbbb2222" this gives "--fork aaaa1111 --session-id bbbb2222".
          return fmt::format("--fork {} --session-id {}", s.from, s.id);
      }
      return {};
    }
    std::string operator()(const Fork& s) const {
      switch (connector.kind) {
        case ConnectorKind::claude:
          return fmt::format("--resume {} --fork-session", s.from);
        case ConnectorKind::codex:
          return "fork " + s.from;
        case ConnectorKind::pi:
          return "--fork " + s.from;
      }
      return {};
    }
  };
  return std::visit(Part{connector}, start);
}

bool ids_valid(const Start& start) {
  struct Check {
    bool operator()(const Resume& s) const { return valid_chat_id(s.id); }
    // Both ids are checked for every agent, even for Codex, where the second one never reaches the
    // line.
    bool operator()(const ForkAs& s) const { return valid_chat_id(s.from) && valid_chat_id(s.id); }
    bool operator()(const Fork& s) const { return valid_chat_id(s.from); }
  };
  return std::visit(Check{}, start);
}

Result<std::string> quoted_program(Connector connector, shell::Shell shell) {
  Result<std::string> path = resolve(connector);
  if (!path) return path;
  return shell::quote(shell, *path);
}

}  // namespace

bool valid_chat_id(std::string_view id) {
  // Both bounds are inclusive: 8 and 80 bytes pass, 7 and 81 fail. A UUID in its usual
  // 36-character form passes.
  if (id.size() < 8 || id.size() > 80) return false;
  // Spelled-out ranges keep the test independent of the locale, and bytes of non-ASCII text fail
  // it whether char is signed or not.
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string search_flag(Connector connector) {
  // Leaves before the help text is asked for, so the other agents cost no lookup here.
  if (connector.kind != ConnectorKind::codex) return {};
  const std::optional<std::string> help = help_text(connector);
  return help && help->find("--search") != std::string::npos ? " --search" : "";
}

std::optional<std::string> prompt_flags(Connector connector, std::string_view help,
                                        std::string_view path, bool snapshot_off) {
  const auto has = [&](std::string_view text) { return help.find(text) != std::string_view::npos; };
  switch (connector.kind) {
    case ConnectorKind::claude: {
      // The help may list the flag by itself or folded together with its shorter form; either one
      // counts, and the flag written below is the same.
      if (!has("append-system-prompt-file") && !has("append-system-prompt[-file]")) {
        return std::nullopt;
      }
      // A snapshot flag that is wanted but missing from the help is left out quietly; the prompt
      // file is still passed.
      const std::string_view snapshot =
          snapshot_off && has("--system-prompt-snapshot") ? " --system-prompt-snapshot off" : "";
      return fmt::format(" --append-system-prompt-file {}{}", path, snapshot);
    }
    case ConnectorKind::pi:
      if (!has("--append-system-prompt")) return std::nullopt;
      return fmt::format(" --append-system-prompt {}", path);
    case ConnectorKind::codex:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> system_prompt_flags(Connector connector,
                                               const std::filesystem::path& path, bool snapshot_off,
                                               shell::Shell shell) {
  const std::optional<std::string> help = help_text(connector);
  // A missing help text and a program without the flag both come back as absent, so the caller
  // cannot tell them apart.
  if (!help) return std::nullopt;
  // The path is quoted here because prompt_flags() inserts it exactly as given.
  return prompt_flags(connector, *help, shell::quote_arg(shell, path.string()), snapshot_off);
}

bool takes_prompt_file(Connector connector) {
  const std::optional<std::string> help = help_text(connector);
  // "file" is only a placeholder: the built text is thrown away and just its presence counts. The
  // snapshot choice never changes that presence.
  return help && prompt_flags(connector, *help, "file", false).has_value();
}

Result<std::string> startup_command(Connector connector, ClaudeModel model, Effort effort,
                                    bool auto_mode, shell::Shell shell,
                                    const Permissions& permissions) {
  Result<std::string> program = quoted_program(connector, shell);
  if (!program) return program;
  const std::string search = search_flag(connector);
  // Runs after the program is found because the callback may write files; an agent that is not
  // installed causes none to be written.
  Result<std::string> fragment = permissions(connector, auto_mode, shell);
  if (!fragment) return fragment;
  // No blanks stand between the last three pieces, since a search flag or fragment that is not
  // empty begins with its own.
  return fmt::format("{} {}{}{}", *program, arguments(connector, model, effort), search, *fragment);
}

Result<std::string> resume_command(Connector connector, ClaudeModel model, Effort effort,
                                   bool auto_mode, shell::Shell shell, const Start& start,
                                   const Permissions& permissions) {
  if (!ids_valid(start)) return error("That chat's id is not valid.");
  Result<std::string> program = quoted_program(connector, shell);
  if (!program) return program;
  const std::string search = search_flag(connector);
  Result<std::string> fragment = permissions(connector, auto_mode, shell);
  if (!fragment) return fragment;
  // The resume part comes directly after the program because "resume" and "fork" are subcommands
  // for Codex: "resume abcd1234 -c model_reasoning_effort=low ...".
  return fmt::format("{} {} {}{}{}", *program, resume_part(connector, start),
                     arguments(connector, model, effort), search, *fragment);
}

}  // namespace lumivar::tool
