/*
 * Runs a program with --version, turns its output into a Version and remembers the good answers.
 * check() first identifies the program file and looks it up in a map shared by all callers; on a
 * miss, ask() starts the child and parse() reads what it printed. A file that cannot be identified
 * is asked without the map.
 */
#include "core/node_version.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/child_process.h"

namespace core::node_version {
namespace {

// A node that does not print its version in this time is not one to run scripts on.
constexpr std::chrono::seconds answer_limit{10};

// Takes a number off the front of `text` and leaves the rest for the caller. A value too large for
// int gives nothing, while a leading minus is accepted, which is why parse() also tests the sign.
std::optional<int> number(std::string_view& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// What a program file was when it answered.
using FileKey = std::tuple<std::string, std::uintmax_t, std::filesystem::file_time_type>;

// Resolving links first lets two links to one program share an answer, and a link pointed at
// another file gets a different key.
std::optional<FileKey> key_of(const std::filesystem::path& program) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(program, ec);
  if (ec) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(real, ec);
  if (ec) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(real, ec);
  if (ec) return std::nullopt;
  return FileKey{real.string(), size, modified};
}

Result<Version> ask(const std::filesystem::path& program) {
  const child_process::Command command{
      .program = program.string(), .args = {"--version"}, .env = std::vector<std::string>{}};
  child_process::RunOptions options;
  options.output_cap_bytes = 4096;
  options.time_limit = answer_limit;
  const auto outcome = child_process::run(command, options);
  if (!outcome.has_value()) {
    return error(
        fmt::format("Node.js at {} cannot be started: {}", program.string(), outcome.error().text));
  }
  if (outcome->timed_out) {
    return error(fmt::format("Node.js at {} did not answer", program.string()));
  }
  std::optional<Version> version;
  // Output counts only after a successful exit. Otherwise `version` stays empty, and the message
  // below chooses its reason by the exit status.
  if (outcome->exit.success()) version = parse(outcome->out);
  if (!version) {
    return error(
        fmt::format("{} is not a working Node.js ({})", program.string(),
                    outcome->exit.success() ? "it printed no version" : outcome->exit.text()));
  }
  // Only the major number is compared: with a minimum of 20, v20.0.0 passes and v19.9.9 does not.
  if (version->major < min_major) {
    return error(fmt::format("Node.js {} or newer is needed, but {} is {}", min_major,
                             program.string(), version->text));
  }
  return *version;
}

}  // namespace

// For "v20.20.2\n" the white space goes first, then the v, and the loop takes 20, a dot, 20, a dot
// and 2, leaving nothing. `whole` still views the trimmed text, which becomes the stored spelling.
std::optional<Version> parse(std::string_view text) {
  text = trimmed(text);
  const std::string_view whole = text;
  if (!text.starts_with('v')) return std::nullopt;
  text.remove_prefix(1);
  Version v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    const std::optional<int> n = number(text);
    if (!n || *n < 0) return std::nullopt;
    *parts[i] = *n;
  }
  // A pre-release or build suffix ("v21.0.0-nightly2023...") keeps its numbers.
  if (!text.empty() && text.front() != '-' && text.front() != '+') return std::nullopt;
  v.text = std::string(whole);
  return v;
}

Result<Version> check(const std::filesystem::path& program) {
  static std::mutex mutex;
  static std::map<FileKey, Version> answers;  // guarded by mutex
  // The key is taken before the program runs. If the file is replaced meanwhile, the answer is
  // filed under the old key and the new file is asked in its turn.
  const std::optional<FileKey> key = key_of(program);
  if (!key) return ask(program);
  {
    std::lock_guard lock(mutex);
    if (auto it = answers.find(*key); it != answers.end()) return it->second;
  }
  // No lock is held while the child runs, so a slow program does not hold up other callers. Two
  // threads may therefore ask the same program at once, and the later answer replaces the earlier.
  Result<Version> answer = ask(program);
  if (answer.has_value()) {
    std::lock_guard lock(mutex);
    answers.insert_or_assign(*key, *answer);
  }
  return answer;
}

}  // namespace core::node_version
