// The dialog plugin's file panels: a save panel that asks where to write a file
// and an open panel that asks for existing files or folders, one or several. On
// the desktop they are the native GTK file choosers (gtk/native_dialogs.cpp;
// GtkFileChooserNative: the desktop portal where there is one, else GTK's own
// dialog), shown on the main loop; each call answers the chosen local paths,
// nothing when the user cancelled, or an error text.
//
// Threads and blocking. A panel call blocks its caller until the user answers,
// so it belongs on a blocking-pool worker; the panel itself lives on the main
// loop (posted there through the Desktop), which keeps running meanwhile. A call
// made on the main thread is refused (it would wait on itself). When the main
// loop ends while a panel is open, the waiting call answers loop_ended_text.
//
// The seam. Commands reach the panels through for_desktop(), which answers the
// process-wide override when a test installed one (set_override), else the
// native panels of the desktop back end on the given Desktop. The back end
// installs its panels when it starts (set_native, from create()); before that
// there are none, and for_desktop answers panels that fail with
// no_display_text. Tests install scripted panels through the override
// (tests/support/fake_dialogs.h).
//
// Failure: "the file panels cannot wait on the main thread", "no display for
// the file panel", not_local_text when the chosen location is not a local file
// (a remote location offered by a portal), loop_ended_text.
#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace platform::desktop::dialog {

inline constexpr std::string_view not_local_text = "the chosen location is not a local file path";
inline constexpr std::string_view main_thread_text =
    "the file panels cannot wait on the main thread";
inline constexpr std::string_view no_display_text = "no display for the file panel";

// A named file type offered by a panel; extensions without their dot ("md").
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct SaveOptions {
  std::optional<std::string> title;         // none: the panel's default title
  std::optional<std::string> default_name;  // the suggested file name
  std::optional<std::filesystem::path> default_folder;
  std::vector<Filter> filters;
  friend bool operator==(const SaveOptions&, const SaveOptions&) = default;
};

// An open panel for existing files, or for folders.
struct OpenOptions {
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_folder;
  std::vector<Filter> filters;  // files only: a folder panel offers every folder
  bool multiple = false;        // several may be chosen
  bool directory = false;       // folders are chosen instead of files
  friend bool operator==(const OpenOptions&, const OpenOptions&) = default;
};

// The chosen local path, nothing when cancelled, or an error text.
using Answer = Result<std::optional<std::filesystem::path>>;
// The chosen local paths (at least one), nothing when cancelled, or an error text.
using Answers = Result<std::optional<std::vector<std::filesystem::path>>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Both block until the user answers (see the header comment).
  virtual Answer save_file(const SaveOptions& options) = 0;
  // One path unless options.multiple; files unless options.directory.
  virtual Answers open(const OpenOptions& options) = 0;

  // open() for one path: `options` with multiple off, answering its first path.
  Answer open_file(OpenOptions options);
};

// Makes the native panels shown on a Desktop's main loop. The back end's own
// (gtk/native_dialogs.h) is installed by create().
using NativeFactory = std::shared_ptr<Dialogs> (*)(std::shared_ptr<Desktop> desktop);

// Installs the back end's native panels for every later for_desktop() (null
// removes them). Thread-safe.
void set_native(NativeFactory factory);

// The override when one is installed, else the installed native panels on
// `desktop`, else panels that answer no_display_text. Thread-safe.
std::shared_ptr<Dialogs> for_desktop(std::shared_ptr<Desktop> desktop);

// Installs a process-wide override (null removes it). Thread-safe.
void set_override(std::shared_ptr<Dialogs> dialogs);

// The GTK glob pattern of an extension, its ASCII letters matched in either case
// ("md" -> "*.[mM][dD]"), so that "NOTES.MD" is offered too.
std::string glob_pattern(std::string_view extension);

// Installs a dialogs override for the life of the guard, then restores none.
class ScopedOverride {
 public:
  explicit ScopedOverride(std::shared_ptr<Dialogs> dialogs) { set_override(std::move(dialogs)); }
  ~ScopedOverride() { set_override(nullptr); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;
};

}  // namespace platform::desktop::dialog
