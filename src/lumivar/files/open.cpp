/*
 * Decides what happens when a user opens a path: inside the application as a folder, a viewable
 * file or a refusal with its reason, or outside through the system's opener program. Both ways
 * resolve the input first and pass on its error. open_inside() judges by name and folder status
 * without reading any content. The opener's name is the only state that can change, guarded by a
 * mutex.
 */
#include "lumivar/files/open.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "logging/logging.h"
#include "lumivar/files/detail/ascii.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/path.h"
#include "platform/desktop/opener.h"

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

// Lower case without dots, matched exactly, so callers must lower the extension first. The size
// must equal the number of entries: a spare one would be empty and make files without an extension
// viewable.
constexpr std::array<std::string_view, 43> viewable_extensions = {
    "pdf", "png",  "jpg",  "jpeg", "jfif", "gif",  "webp", "bmp", "svg", "ico",  "avif",
    "mp4", "m4v",  "webm", "mkv",  "mov",  "ogv",  "mp3",  "wav", "ogg", "oga",  "m4a",
    "aac", "flac", "opus", "txt",  "log",  "md",   "json", "xml", "csv", "html", "htm",
    "ini", "cfg",  "yaml", "yml",  "docx", "xlsx", "xlsm", "xls", "ods", "pptx"};

// Chooses only the wording of a refusal. The viewable list is asked first, so an extension in both
// would be shown.
constexpr std::array<std::string_view, 6> program_extensions = {"exe", "lnk", "msi",
                                                                "bat", "cmd", "app"};

std::mutex program_mutex;
std::string open_program = "xdg-open";  // guarded by program_mutex

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool is_viewable_extension(std::string_view extension) {
  return std::ranges::find(viewable_extensions, extension) != viewable_extensions.end();
}

Result<OpenResult> open_inside(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  const std::string shown = display(path);
  struct stat metadata {};
  // A path that stat can't read counts as no folder and is judged by its extension.
  const bool is_folder = ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
  // An application bundle is a folder that is a program, not a place to enter.
  if (is_folder && !ends_with(detail::ascii_lower(shown), ".app")) {
    return OpenResult{OpenResult::Kind::folder, shown, {}};
  }
  const std::string extension = lower_extension(path);
  if (is_viewable_extension(extension)) return OpenResult{OpenResult::Kind::view, shown, {}};
  std::string reason;
  if (std::ranges::find(program_extensions, extension) != program_extensions.end()) {
    reason = program_reason;
  } else if (extension.empty()) {
    reason = no_extension_reason;
  } else {
    // Reached by a name such as "archive.zip", whose message then names ".zip".
    reason = "Brisvale can't show ." + extension + " files.";
  }
  return OpenResult{OpenResult::Kind::unsupported, {}, std::move(reason)};
}

Status open_outside(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  std::string program;
  {
    std::lock_guard lock(program_mutex);
    // Copied so that the lock isn't held while the program is started.
    program = open_program;
  }
  // The path's own bytes go to the opener; its display text may differ.
  const Status started = platform::desktop::opener::system_open(
      path.native(), {.program = std::move(program), .detached = true});
  if (!started.has_value()) {
    logging::write("{} could not start the file opener: {}", detail::log_tag, started.error());
    return error("open '" + display(path) + "': " + started.error());
  }
  return {};
}

// Returns the program set before, so a caller can put it back later.
std::string set_open_program(std::string program) {
  std::lock_guard lock(program_mutex);
  return std::exchange(open_program, std::move(program));
}

}  // namespace lumivar::files

// The field after "kind" depends on it: "path" for a view or a folder, "reason" for an unsupported
// file. A reader must look at "kind" first.
void core::json::Codec<lumivar::files::OpenResult>::write(Writer& writer,
                                                          const lumivar::files::OpenResult& in) {
  using Kind = lumivar::files::OpenResult::Kind;
  writer.begin_object();
  writer.key("kind");
  switch (in.kind) {
    case Kind::view:
    case Kind::folder:
      writer.string(in.kind == Kind::view ? "view" : "folder");
      writer.key("path");
      writer.string(in.path);
      break;
    case Kind::unsupported:
      writer.string("unsupported");
      writer.key("reason");
      writer.string(in.reason);
      break;
  }
  writer.end_object();
}
