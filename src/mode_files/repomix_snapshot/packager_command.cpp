/*
 * Puts together the child's command as plain data, touching neither the disk nor a process. The
 * script comes first because node takes it as the program to run; the sources folder, answer file
 * and manifest follow by position, so runner.mjs depends on this order.
 */
#include "mode_files/repomix_snapshot/packager_command.h"

namespace mode_files::repomix_process {
namespace fs = std::filesystem;

core::child_process::Command packager_command(const fs::path& runtime_dir,
                                              const fs::path& sources_dir,
                                              const fs::path& output_file,
                                              const fs::path& manifest_file,
                                              const fs::path& work_dir) {
  std::vector<std::string> env;
  // Both the Unix and the Windows names are set, so a lookup of the home or temporary folder under
  // either ends in work_dir.
  for (const char* name : {"HOME", "USERPROFILE", "TMPDIR", "TEMP", "XDG_CACHE_HOME"})
    env.push_back(std::string(name) + "=" + work_dir.string());
  return core::child_process::Command{
      .program = (runtime_dir / "node").string(),
      .args = {(runtime_dir / "runner.mjs").string(), sources_dir.string(), output_file.string(),
               manifest_file.string()},
      .env = std::move(env),
      .working_dir = work_dir,
  };
}

}  // namespace mode_files::repomix_process
