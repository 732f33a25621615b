#include "platform/desktop/autostart.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/utf8.h"

namespace platform::desktop::autostart {
namespace fs = std::filesystem;
namespace {

// Characters that make the desktop-entry spec require an argument to be quoted.
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

Status check_text(std::string_view text) {
  if (core::utf8::has_ascii_control(text))
    return error("cannot put a control character into a desktop entry");
  if (core::utf8::to_valid(text) != text)
    return error("cannot put invalid UTF-8 into a desktop entry");
  return {};
}

// One argument as the Exec key's quoting rules want it.
std::string quote_argument(std::string_view arg) {
  std::string out;
  const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  if (quote) out.push_back('"');
  for (const char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

// The string-value escape of the desktop-entry format, applied after quoting.
std::string escape_string(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<fs::path> default_dir(const core::env::Env& env) {
  std::optional<fs::path> config = core::paths::config_home(env);
  if (!config) return std::nullopt;
  return *config / "autostart";
}

Result<std::string> exec_line(const fs::path& executable, const std::vector<std::string>& args) {
  BV_TRY(check_text(executable.native()));
  std::string line = quote_argument(executable.native());
  for (const std::string& arg : args) {
    BV_TRY(check_text(arg));
    line.push_back(' ');
    line += quote_argument(arg);
  }
  return escape_string(line);
}

Result<std::string> entry_text(const Options& options) {
  BV_TRY(check_text(options.app_name));
  BV_ASSIGN_OR_RETURN(const std::string exec, exec_line(options.executable, options.args));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name={}\n"
      "Exec={}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_string(options.app_name), exec);
}

Result<std::unique_ptr<Autostart>> Autostart::create(Options options) {
  if (!options.executable.is_absolute()) return error("the executable's path is not absolute");
  if (options.autostart_dir.empty()) return error("no autostart folder");
  return std::unique_ptr<Autostart>(new Autostart(std::move(options)));
}

Autostart::Autostart(Options options) : options_(std::move(options)) {}

fs::path Autostart::entry_path() const { return options_.autostart_dir / options_.file_name; }

Status Autostart::enable() {
  BV_ASSIGN_OR_RETURN(const std::string text, entry_text(options_));
  std::error_code ec;
  if (!fs::is_directory(options_.autostart_dir, ec)) {
    BV_TRY(core::atomic_file::ensure_dir(options_.autostart_dir));
  }
  return core::atomic_file::write(entry_path(), text, 0644);
}

Status Autostart::disable() {
  const fs::path path = entry_path();
  if (::unlink(path.c_str()) != 0) {
    return error(fmt::format("cannot remove {}: {}", path.string(), std::strerror(errno)));
  }
  return {};
}

Result<bool> Autostart::is_enabled() const {
  const fs::path path = entry_path();
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return error(fmt::format("cannot read {}: {}", path.string(), std::strerror(errno)));
}

}  // namespace platform::desktop::autostart
