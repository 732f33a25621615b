// The command line of the folder packer: the node program beside our runner.mjs
// in the packer's runtime folder, run with a cleared environment whose home,
// temporary and cache folders all point at the run's own work folder, so the
// child reads no user configuration and leaves nothing outside that folder.
// Pure.
#pragma once
#include <filesystem>

#include "core/child_process.h"

namespace mode_files::repomix_process {

core::child_process::Command packager_command(const std::filesystem::path& runtime_dir,
                                              const std::filesystem::path& sources_dir,
                                              const std::filesystem::path& output_file,
                                              const std::filesystem::path& manifest_file,
                                              const std::filesystem::path& work_dir);

}  // namespace mode_files::repomix_process
