/*
 * Adds one server entry to a JSON configuration file and swaps the new file in whole.
 * add_to_claude_desktop() checks the token and the program's path, then hands write_config() to
 * the blocking pool as a single job. For each folder that job runs read_current(), with_brisvale()
 * and replace() in turn, so a file that cannot be read or parsed stops the work before anything is
 * written. One process-wide mutex is held over the whole sequence.
 */
#include "mcp_server/claude_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <utility>

#include "core/blocking_pool.h"
#include "core/file_modes.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "mcp_server/server.h"

namespace mcp_server::claude_desktop {

namespace {

std::string system_text(int code) { return std::system_category().message(code); }

// The configuration text, "" when there is no file.
Result<std::string> read_current(const std::filesystem::path& file) {
  // Non-blocking, so a named pipe in the file's place cannot hold the job.
  auto text = core::whole_file::read(file, {.non_blocking = true});
  if (!text) {
    const core::whole_file::ReadError& failure = text.error();
    // Only a missing file counts as empty. Any other failure, such as EACCES, has to stop here:
    // taken as empty text, it would lead replace() to swap the user's whole configuration for one
    // holding just the new entry.
    if (failure.failure == core::whole_file::Failure::system && failure.code == ENOENT) {
      return std::string();
    }
    return error(std::string(read_failed_prefix) + core::whole_file::error_text(failure));
  }
  // Checked apart from the JSON so that bad bytes get their own reason; the parser would refuse
  // them too, but under the general not_json_text.
  if (!core::utf8::is_valid(*text)) {
    return error(std::string(read_failed_prefix) + "the file is not valid UTF-8");
  }
  return std::move(*text);
}

Status write_failure(int code) {
  return error(std::string(write_failed_prefix) + system_text(code));
}

// Writes `text` to the temporary file (private: it holds the token), flushes it
// and renames it over `file`. The temporary file is removed on any failure.
Status replace(const std::filesystem::path& folder, const std::filesystem::path& file,
               std::string_view text) {
  // In the same folder as the target, because rename() cannot move a file from one file system to
  // another.
  const std::filesystem::path temporary = folder / temporary_file_name;
  // O_TRUNC clears what an earlier attempt left behind. With O_NOFOLLOW the open fails when a
  // symbolic link has this name, so the token is not written through it to some other file.
  const core::UniqueFd fd(::open(temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                 core::private_file_mode));
  if (!fd.is_open()) return write_failure(errno);
  // The code is passed by value, so errno is read before unlink() runs and can overwrite it.
  const auto give_up = [&temporary](int code) {
    ::unlink(temporary.c_str());
    return write_failure(code);
  };
  // A temporary file left by an earlier attempt keeps its old mode through O_CREAT.
  if (::fchmod(fd.get(), core::private_file_mode) != 0) return give_up(errno);
  // write() may take fewer bytes than offered: of 5000 bytes with 4096 written, the next round
  // offers the remaining 904. A call interrupted before it wrote anything is repeated with the
  // same text.
  while (!text.empty()) {
    const ssize_t written = ::write(fd.get(), text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  // The flush has to come before the rename; otherwise a crash could leave the final name on a
  // file whose contents never reached the disk.
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return give_up(errno);
  return {};
}

// Two setups at once would share the temporary file.
std::mutex& setup_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::filesystem::path> config_dirs(const core::env::Env& env) {
  const std::optional<std::filesystem::path> config = core::paths::config_home(env);
  if (!config) return {};
  std::filesystem::path folder = *config / "Claude";
  std::error_code ec;
  // The error_code form does not throw: a folder that cannot be examined counts as absent, and
  // write_config() answers an empty list with not_installed_text.
  if (!std::filesystem::is_directory(folder, ec)) return {};
  return {std::move(folder)};
}

Result<std::string> with_brisvale(std::string_view current, std::string_view command,
                                  std::string_view token) {
  nlohmann::json config = nlohmann::json::object();
  if (!core::utf8::trim_white_space(current).empty()) {
    // The strict reader first: it bounds the nesting, which the writer below
    // walks recursively.
    if (!core::json::parse(current)) return error(std::string(not_json_text));
    // With exceptions turned off, a parse failure comes back as a discarded value, which the next
    // line turns into the error text.
    config = nlohmann::json::parse(current, nullptr, false);
    if (config.is_discarded()) return error(std::string(not_json_text));
    if (!config.is_object()) return error(std::string(not_object_text));
  }
  // Only an absent key is filled in. A key that is present with another type, such as null or a
  // list, is kept and refused below instead of being overwritten.
  if (!config.contains("mcpServers")) config["mcpServers"] = nlohmann::json::object();
  nlohmann::json& servers = config["mcpServers"];
  if (!servers.is_object()) return error(std::string(servers_not_object_text));
  // The library makes an object of a braced list only when each element is a pair that begins with
  // a string. The doubled braces after "env" therefore matter: with single ones the name and the
  // token would become a two-element array.
  servers["brisvale"] = {
      {"command", std::string(command)},
      {"args", nlohmann::json::array({"--mcp-stdio"})},
      {"env", {{"BRISVALE_MCP_TOKEN", std::string(token)}}},
  };
  // The replace handler writes U+FFFD for bytes that are not UTF-8, which a program path may
  // contain; the default handler would throw here.
  return config.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::uint64_t> write_config(const std::vector<std::filesystem::path>& folders,
                                   std::string_view command, std::string_view token) {
  if (folders.empty()) return error(std::string(not_installed_text));
  const std::lock_guard lock(setup_mutex());
  std::uint64_t handled = 0;
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path file = folder / config_file_name;
    BV_ASSIGN_OR_RETURN(const std::string current, read_current(file));
    BV_ASSIGN_OR_RETURN(const std::string next, with_brisvale(current, command, token));
    BV_TRY(replace(folder, file, next));
    ++handled;
  }
  return handled;
}

boost::asio::awaitable<Result<std::uint64_t>> add_to_claude_desktop(std::string token,
                                                                    const core::env::Env& env) {
  if (token.size() < token_prefix.size() || !token.starts_with(token_prefix)) {
    co_return error(std::string(not_a_token_text));
  }
  const std::optional<std::string> program = server::launcher_path();
  const std::optional<std::filesystem::path> program_path =
      program ? std::optional<std::filesystem::path>(*program) : std::nullopt;
  // Asked before the missing-path check, and also without a path, so a launcher warning takes
  // precedence over no_program_text.
  if (std::optional<std::string> warning = server::launcher_problem(program_path)) {
    co_return error(std::move(*warning));
  }
  if (!program) co_return error(std::string(no_program_text));
  auto job = [folders = config_dirs(env), command = *program, token = std::move(token)] {
    // write_config() takes views; they point into strings the job itself owns, so they stay valid
    // for as long as it runs on the pool.
    return write_config(folders, command, token);
  };
  co_return co_await core::async::run_blocking(std::move(job));
}

boost::asio::awaitable<Result<std::uint64_t>> mcp_add_to_claude_desktop(std::string token) {
  return add_to_claude_desktop(std::move(token), core::env::system_env());
}

}  // namespace mcp_server::claude_desktop
