// The dialog plugin's open panel for pages: "plugin:dialog|open" {options} asks
// the user for existing local files or folders in the native file panel.
//
// options (all optional; null or absent is the same as {}):
//   title        the panel's title
//   defaultPath  the folder the panel starts in
//   filters      [{name, extensions: ["wav", ...]}], extensions without a dot;
//                not offered by a folder panel
//   multiple     several may be chosen
//   directory    folders are chosen instead of files
//
// The answer: null when the user cancels; otherwise the chosen path as a string,
// or, with multiple, the list of chosen paths (files, or folders with directory).
//
// Threads: the panel blocks a blocking-pool worker while it waits for the user;
// the panel itself lives on the main loop (platform/desktop/dialog.h).
//
// Failure: options_error_text for options that are not of that shape, the
// panel's own texts (no display, not a local file), and "plugin:dialog|open join
// error: ..." when the worker does not finish.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace platform::desktop::dialog {
class Dialogs;
struct OpenOptions;
}  // namespace platform::desktop::dialog

namespace window::plugin_dialog {

inline constexpr std::string_view options_error_text = "invalid dialog options";

// The panel options of a page's `options` argument, or an error text.
Result<platform::desktop::dialog::OpenOptions> read_open_options(const nlohmann::json& options);

// The command body against the given panels (null: no display).
boost::asio::awaitable<Result<nlohmann::json>> open_with(
    std::shared_ptr<platform::desktop::dialog::Dialogs> dialogs, nlohmann::json options);

// plugin:dialog|open, on the panels of the injected desktop.
boost::asio::awaitable<Result<nlohmann::json>> open(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::optional<nlohmann::json> options);

}  // namespace window::plugin_dialog
