/*
 * Rewrites a command so that prlimit starts the program, with both looked up on PATH before
 * anything in the command is changed.
 */
#include "mode_files/parser/detail/heap_limit.h"

#include <fmt/format.h>

namespace mode_files::parser::detail {

core::child_process::Command with_heap_limit(core::child_process::Command command,
                                             std::size_t heap_bytes) {
  namespace cp = core::child_process;
  std::optional<std::filesystem::path> program;
  // A name with a slash is already a path and skips the PATH lookup.
  if (command.program.find('/') != std::string::npos) {
    program = command.program;
  } else {
    program = cp::find_program(command.program);
  }
  const auto prlimit = cp::find_program("prlimit");
  if (!program || !prlimit) return command;
  // The "--" ends prlimit's own options, so the program's arguments are not read as such.
  std::vector<std::string> args = {fmt::format("--data={}", heap_bytes), "--core=0", "--",
                                   program->string()};
  args.insert(args.end(), command.args.begin(), command.args.end());
  command.program = prlimit->string();
  command.args = std::move(args);
  return command;
}

}  // namespace mode_files::parser::detail
