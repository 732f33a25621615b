/*
 * Turns a StartPlan into a running session, strictly in order: list the known Codex chats, build
 * the agent's line, write its instruction file, then spawn. The order matters because the program
 * starts with the session and must find its files in place. Failures split in two: an unbuildable
 * line becomes a notice and the tab still opens, while a failed instruction file or spawn ends the
 * start with an error.
 */
#include "lumivar/agent/detail/start.h"

#include <utility>

#include "lumivar/context/instructions.h"
#include "lumivar/sessions/codex.h"
#include "lumivar/term/work_dir.h"
#include "lumivar/tool/agent_command.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/permissions.h"

namespace lumivar::agent::detail {

namespace {

Result<std::string> agent_line(tool::Connector program, const StartPlan& plan, shell::Shell shell) {
  const Launch& launch = plan.launch;
  if (plan.resume) {
    return tool::resume_command(program, launch.claude_model, launch.effort, launch.claude_auto,
                                shell, *plan.resume, tool::Permissions(tool::permissions));
  }
  return tool::agent_command(program, launch.claude_model, launch.effort, launch.claude_auto, shell,
                             plan.is_private);
}

// The system-prompt flags for the program, writing its instruction file first;
// empty when the program takes no prompt file.
Result<std::string> prompt_file_flags(tool::Connector program, const StartPlan& plan,
                                      shell::Shell shell) {
  // An empty result adds nothing when start_tab appends it to the line.
  if (!tool::takes_prompt_file(program)) return std::string();
  BV_ASSIGN_OR_RETURN(const std::filesystem::path work, term::work_dir());
  BV_ASSIGN_OR_RETURN(
      const std::filesystem::path instructions,
      context::write_system_prompt(
          work, plan.mode_key, plan.launch.mode_prompt,
          plan.documents ? std::optional<std::string_view>(*plan.documents) : std::nullopt));
  return tool::system_prompt_flags(program, instructions, plan.resume.has_value(), shell)
      .value_or(std::string());
}

}  // namespace

Result<Started> start_tab(const StartPlan& plan) {
  Started started;
  // Must run before the spawn: a listing made later could already hold the new tab's chat, which
  // would then count as known.
  if (plan.codex_folder) started.known_codex_ids = sessions::codex_chat_ids(*plan.codex_folder);
  const shell::Shell shell = plan.shell.value_or(shell::default_for_platform());
  if (plan.program) {
    // The error is held back rather than returned, so the shell tab can still open with it as the
    // notice.
    Result<std::string> line = agent_line(*plan.program, plan, shell);
    BV_ASSIGN_OR_RETURN(const std::string flags, prompt_file_flags(*plan.program, plan, shell));
    tool::refresh_help_later(*plan.program);
    if (line.has_value()) {
      // Joined without a separator, so the flags have to bring their own leading space.
      started.command = *line + flags;
    } else {
      started.notice = std::move(line).error();
    }
  }
  // With no command the line is empty and just the shell runs, yet .agent still names the
  // requested program.
  BV_ASSIGN_OR_RETURN(
      started.session,
      term::spawn(
          {.id = new_tab_id(),
           .shell = shell,
           .agent = plan.program,
           .rows = plan.rows,
           .cols = plan.cols,
           .line = started.command,
           .cwd = plan.folder ? std::optional<std::filesystem::path>(*plan.folder) : std::nullopt,
           .is_private = plan.is_private}));
  return started;
}

}  // namespace lumivar::agent::detail
