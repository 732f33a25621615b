// Launch at login, the XDG way: a desktop entry in "$XDG_CONFIG_HOME/autostart"
// (~/.config/autostart) that the session starts when the user logs in. enable()
// writes the entry (atomically, so a crash never leaves half an entry), disable()
// removes it, is_enabled() tells whether it is there. The entry starts the
// executable with the arguments given (the application passes "--autostart").
//
// Blocking file I/O: call from a worker, never the main loop. Any thread; calls
// on one Autostart are not serialised against each other (the last write wins).
// Errors are texts naming the file and the system's reason.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/result.h"

namespace platform::desktop::autostart {

struct Options {
  // The folder of the entry; created (0700) when missing.
  std::filesystem::path autostart_dir;
  // The entry's file name: the application's identifier with ".desktop".
  std::string file_name = "io.brisvale.brisvale.desktop";
  // The entry's Name.
  std::string app_name = "Brisvale";
  // The program the session starts, an absolute path.
  std::filesystem::path executable;
  std::vector<std::string> args;
};

// "$XDG_CONFIG_HOME/autostart" (else ~/.config/autostart); none without a home.
std::optional<std::filesystem::path> default_dir(const core::env::Env& env);

// The Exec value for `executable` and `args`: each argument that needs it is
// double-quoted with `"`, '`', '$' and '\' escaped, '%' is doubled, and the whole
// is escaped as a desktop-entry string. Refuses arguments holding control
// characters ("cannot put a control character into a desktop entry").
Result<std::string> exec_line(const std::filesystem::path& executable,
                              const std::vector<std::string>& args);

// The entry's whole text.
Result<std::string> entry_text(const Options& options);

class Autostart {
 public:
  // Fails when the executable is not an absolute path or the folder is empty.
  static Result<std::unique_ptr<Autostart>> create(Options options);

  // Writes the entry (again, even when it is there already).
  Status enable();
  // Removes the entry; fails when there is none (with the system's reason).
  Status disable();
  // Whether the entry exists; fails when that cannot be told.
  Result<bool> is_enabled() const;

  std::filesystem::path entry_path() const;

 private:
  explicit Autostart(Options options);
  Options options_;
};

}  // namespace platform::desktop::autostart
