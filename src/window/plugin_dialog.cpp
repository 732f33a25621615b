/*
 * Turns a page's JSON options into a request for the native panel and the chosen paths back into
 * JSON. open finds the desktop's panels and hands them to open_with, which moves them with the raw
 * options into one job for the blocking pool. The job reads the options first, so malformed ones
 * end it before a panel is opened. The small readers at the top share one error text, so the page
 * learns that its options are wrong but not which one.
 */
#include "window/plugin_dialog.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/utf8.h"
#include "platform/desktop/dialog.h"

namespace window::plugin_dialog {
namespace {

namespace dialog = platform::desktop::dialog;
using nlohmann::json;

// Absent and null both succeed with an empty optional; the error is kept for a wrong type. So a
// title of null is accepted and a title of 5 is refused.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return error(std::string(options_error_text));
  return std::optional<std::string>(found->get<std::string>());
}

// Only real JSON booleans pass: 1 or "true" is refused, not converted.
Result<bool> flag(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) return error(std::string(options_error_text));
  return found->get<bool>();
}

// Unlike the options around it, a filter has no optional parts: name and extensions must both be
// present. One bad extension refuses the whole filter, as in ["wav", ""], while an empty list is
// accepted.
Result<dialog::Filter> read_filter(const json& item) {
  if (!item.is_object()) return error(std::string(options_error_text));
  const auto name = item.find("name");
  const auto extensions = item.find("extensions");
  if (name == item.end() || !name->is_string() || extensions == item.end() ||
      !extensions->is_array()) {
    return error(std::string(options_error_text));
  }
  dialog::Filter filter{.name = name->get<std::string>(), .extensions = {}};
  for (const json& extension : *extensions) {
    if (!extension.is_string() || extension.get<std::string>().empty()) {
      return error(std::string(options_error_text));
    }
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

// A path as the page reads it: UTF-8 (a name that is not valid UTF-8 is repaired).
std::string path_text(const std::filesystem::path& path) {
  return core::utf8::to_valid(path.native());
}

}  // namespace

Result<dialog::OpenOptions> read_open_options(const json& options) {
  dialog::OpenOptions out;
  if (options.is_null()) return out;
  if (!options.is_object()) return error(std::string(options_error_text));
  BV_ASSIGN_OR_RETURN(out.multiple, flag(options, "multiple"));
  BV_ASSIGN_OR_RETURN(out.directory, flag(options, "directory"));
  BV_ASSIGN_OR_RETURN(out.title, optional_text(options, "title"));
  BV_ASSIGN_OR_RETURN(const std::optional<std::string> folder,
                      optional_text(options, "defaultPath"));
  // An empty defaultPath is treated like an absent one, leaving the folder unset.
  if (folder && !folder->empty()) out.default_folder = std::filesystem::path(*folder);
  if (const auto filters = options.find("filters");
      filters != options.end() && !filters->is_null()) {
    if (!filters->is_array()) return error(std::string(options_error_text));
    for (const json& item : *filters) {
      BV_ASSIGN_OR_RETURN(dialog::Filter filter, read_filter(item));
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

boost::asio::awaitable<Result<json>> open_with(std::shared_ptr<dialog::Dialogs> dialogs,
                                               json options) {
  // The job owns the panels and options by move, so it does not depend on this coroutine's
  // variables while it runs on a worker.
  auto job = [dialogs = std::move(dialogs), options = std::move(options)]() -> Result<json> {
    BV_ASSIGN_OR_RETURN(const dialog::OpenOptions panel, read_open_options(options));
    if (!dialogs) return error(std::string(dialog::no_display_text));
    BV_ASSIGN_OR_RETURN(const std::optional<std::vector<std::filesystem::path>> chosen,
                        dialogs->open(panel));
    // A cancelled panel and an empty choice both become JSON null, so the page never gets an empty
    // list.
    if (!chosen || chosen->empty()) return json();
    // The answer's shape follows the request, not the number chosen: one file picked with multiple
    // set still comes back as a list of one.
    if (!panel.multiple) return json(path_text(chosen->front()));
    json paths = json::array();
    for (const std::filesystem::path& path : *chosen) paths.push_back(path_text(path));
    return paths;
  };
  co_return co_await core::async::run_blocking(
      std::move(job), core::async::join_error_prefix("plugin:dialog|open"));
}

// Not a coroutine itself: the panels are looked up at the call, and the returned awaitable does
// the rest. Without a desktop the pointer stays null, which open_with reports as no display.
boost::asio::awaitable<Result<json>> open(std::shared_ptr<platform::desktop::Desktop> desktop,
                                          std::optional<json> options) {
  std::shared_ptr<dialog::Dialogs> dialogs;
  if (desktop) dialogs = dialog::for_desktop(std::move(desktop));
  return open_with(std::move(dialogs), options.value_or(json()));
}

}  // namespace window::plugin_dialog
