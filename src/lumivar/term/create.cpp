/*
 * Small stateless helpers used when a tab is opened; tab_folder() is the one that touches the disk
 * and the one that reports failure.
 */
#include "lumivar/term/create.h"

#include <sys/stat.h>

#include "core/utf8.h"
#include "core/uuid.h"
#include "lumivar/files/path.h"

namespace lumivar {
namespace fs = std::filesystem;

Created Created::from(term::TermInfo info, std::optional<std::string> notice) {
  return Created{.id = std::move(info.id),
                 .shell = std::move(info.shell),
                 .agent = info.agent,
                 .cwd = std::move(info.cwd),
                 .exited = info.exited,
                 .title = std::move(info.title),
                 .is_private = info.is_private,
                 .origin = std::move(info.origin),
                 .notice = std::move(notice)};
}

Launch default_launch() {
  Launch launch;
  launch.claude_auto = false;
  return launch;
}

std::string mode_key(const std::optional<std::string>& mode_id, std::string_view prompt) {
  // An absent mode with the prompt "  hi " gives "general\nhi". A mode id that is present but
  // empty is kept, giving "\nhi".
  return mode_id.value_or("general") + "\n" + std::string(core::utf8::trim_white_space(prompt));
}

std::string new_tab_id() { return "lumivar-" + core::uuid::random_uuid_v4(); }

Result<std::string> tab_folder(const std::string& cwd) {
  BV_ASSIGN_OR_RETURN(const fs::path resolved, files::resolve(cwd));
  struct stat info {};
  // stat() follows symbolic links, so a link to a folder passes. A missing path and a regular file
  // give the same message.
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return error("'" + cwd + "' is not a folder");
  }
  return files::display(resolved);
}

}  // namespace lumivar
