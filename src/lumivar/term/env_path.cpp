/*
 * Builds a PATH by asking the login shell, caching its answer and merging it with other sources.
 * search_path() takes the value from login::path() and passes it to merge(), which settles order
 * and duplicates. Callers, the warm-up thread and the refresh thread share one Cache: the mutex
 * guards its entry, and the atomic flag limits login::path() to one background refresh at a time.
 * A failed first read is cached as well, so a shell that gives no answer does not delay each later
 * call.
 */
#include "lumivar/term/env_path.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "core/child_process.h"
#include "core/paths.h"
#include "core/thread_name.h"
#include "core/utf8.h"
#include "logging/logging.h"

extern char** environ;

namespace lumivar::env_path {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto max_age = std::chrono::seconds(60);
constexpr auto read_budget = std::chrono::seconds(5);

// An entry with no path means the shell was asked and gave nothing; no entry at all means that no
// answer has been stored yet.
struct CacheEntry {
  Clock::time_point filled;
  std::optional<std::string> path;
};

struct Cache {
  std::mutex mutex;
  std::optional<CacheEntry> entry;  // guarded by mutex
  // True while the refresh started by login::path() runs. Direct calls to refresh() neither check
  // nor set it.
  std::atomic<bool> reading{false};
};

// Never destroyed: a detached refresh or warm-up thread may still read it
// while the process exits.
Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

void split_into(std::string_view value, std::vector<std::string>& out) {
  std::size_t start = 0;
  // The "<=" yields the piece after a trailing ":". "a::b" gives "a", "" and "b", and an empty
  // value gives one empty piece; merge() drops the empty ones.
  while (start <= value.size()) {
    std::size_t end = value.find(':', start);
    if (end == std::string_view::npos) end = value.size();
    out.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
}

// Gives the key for comparing entries, not the text that is output: "/usr/bin/" and "/usr/bin"
// share the key "/usr/bin", and "/" becomes the empty key.
std::string comparable(std::string_view entry) {
  std::string text = core::utf8::to_valid(entry);
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

bool login_shell_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string merge(const std::optional<std::string>& login_path,
                  const std::optional<std::string>& own_path,
                  const std::optional<std::string>& home) {
  std::vector<std::string> entries;
  if (login_path) split_into(*login_path, entries);
  if (own_path) split_into(*own_path, entries);
  const std::string h = home.value_or("");
  for (const char* extra : {"/.local/bin", "/.pi/agent/bin", "/.bun/bin", "/.volta/bin",
                            "/.npm-global/bin", "/.yarn/bin", "/.claude/local"}) {
    // Without a home folder the leading "/" is cut off, which turns the entry into a relative one
    // that the loop below discards.
    entries.push_back(h.empty() ? std::string(extra + 1) : h + extra);
  }
  entries.emplace_back("/opt/homebrew/bin");
  entries.emplace_back("/usr/local/bin");
  entries.push_back(h.empty() ? std::string("Library/pnpm") : h + "/Library/pnpm");

  std::vector<std::string> seen;
  std::string out;
  for (const std::string& entry : entries) {
    // An empty or relative PATH entry would make program lookup depend on the current folder.
    if (!entry.starts_with('/')) continue;
    std::string key = comparable(entry);
    bool duplicate = false;
    for (const std::string& s : seen) duplicate = duplicate || s == key;
    if (duplicate) continue;
    seen.push_back(std::move(key));
    if (!out.empty()) out += ':';
    out += entry;
  }
  return out;
}

std::string search_path() {
  const core::env::Env& env = core::env::system_env();
  std::optional<std::string> home;
  if (auto dir = core::paths::home_dir(env)) home = dir->string();
  return merge(login::path(), env.get("PATH"), home);
}

void refresh() { login::refresh(); }

void warm() {
  try {
    // The result is dropped because filling the cache is the purpose. std::thread throws
    // std::system_error when no thread can be started.
    std::thread([] { (void)login::path(); }).detach();
  } catch (const std::system_error& e) {
    if (logging::enabled())
      logging::write("[Lumivar] login path warm-up not started: {}", e.what());
  }
}

namespace login {

std::optional<std::string> path() {
  Cache& c = cache();
  std::optional<CacheEntry> entry;
  {
    std::lock_guard lock(c.mutex);
    // Copied so that the mutex is free during the slow shell read; store() locks the same mutex.
    entry = c.entry;
  }
  if (entry) {
    // exchange() returns the previous value, so of two callers that find an entry 61 s old, the
    // first sees false and starts the thread while the second sees true and moves on. The age is
    // tested first so that a fresh entry never sets the flag.
    if (Clock::now() - entry->filled > max_age && !c.reading.exchange(true)) {
      try {
        std::thread([] {
          refresh();
          cache().reading.store(false);
        }).detach();
      } catch (const std::system_error&) {
        // Without this reset the flag would stay set and no later call could start a refresh.
        c.reading.store(false);
      }
    }
    return entry->path;
  }
  // Callers that find the cache empty at the same moment each run the shell; the last one to store
  // sets the entry's time.
  std::optional<std::string> value = read();
  store(value);
  return value;
}

std::string shell_program(const core::env::Env& env) {
  const std::string value = env.get("SHELL").value_or("");
  if (!value.empty() && value.starts_with('/') && login_shell_exists(value)) return value;
  if (login_shell_exists("/bin/zsh")) return "/bin/zsh";
  return "/bin/bash";
}

std::optional<std::string> parse(std::string_view output) {
  const std::size_t last = output.rfind(marker);
  // A marker at position 0 has none before it, and `last - 1` below would wrap around.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::size_t first = output.rfind(marker, last - 1);
  // The marker starts and ends with "__", so two can overlap: in
  // "__BRISVALE_PATH__BRISVALE_PATH__" they start at 0 and 15, and 0 + 17 > 15 rejects the pair.
  if (first == std::string_view::npos || first + marker.size() > last) return std::nullopt;
  const std::string_view between = core::utf8::trim_white_space(
      output.substr(first + marker.size(), last - first - marker.size()));
  if (between.empty()) return std::nullopt;
  return std::string(between);
}

std::optional<std::string> read() { return read(core::env::system_env()); }

std::optional<std::string> read(const core::env::Env& env) {
  const auto started = Clock::now();
  const std::string shell = shell_program(env);
  // "-l" and "-i" make the shell load its login and interactive startup files, which may print
  // text of their own; the markers set the PATH apart from it. PATH is passed as an argument to
  // printf, so a "%" in it is not read as a format.
  core::child_process::Command command{
      .program = shell,
      .args = {"-l", "-i", "-c",
               "printf '" + std::string(marker) + "%s" + std::string(marker) + "' \"$PATH\""},
      .env = std::vector<std::string>{},
      .working_dir = std::nullopt};
  for (char** var = environ; var != nullptr && *var != nullptr; ++var) {
    std::string_view entry(*var);
    // An inherited copy is left out so that the variable appears once, with the value added after
    // the loop.
    if (entry.starts_with("BRISVALE_RESOLVING_ENVIRONMENT=")) continue;
    command.env->emplace_back(entry);
  }
  command.env->emplace_back("BRISVALE_RESOLVING_ENVIRONMENT=1");
  auto outcome = core::child_process::run(
      command, {.stdout_stream = core::child_process::Stream::capture,
                .stderr_stream = core::child_process::Stream::null,
                .output_cap_bytes = core::child_process::default_output_cap_bytes,
                .time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(read_budget)});
  if (!outcome.has_value()) return std::nullopt;
  std::optional<std::string> found;
  // Output of a run that timed out is ignored, even if both markers had arrived.
  if (!outcome->timed_out && core::utf8::is_valid(outcome->out)) found = parse(outcome->out);
  if (logging::enabled()) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    logging::write("[Lumivar] login_path shell={} ok={} ms={}", shell, found.has_value(), ms);
  }
  return found;
}

void store(const std::optional<std::string>& value) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  std::optional<std::string> kept = value;
  // After a failed refresh the last good PATH stays in use, and the renewed time puts off the next
  // attempt by another 60 s.
  if (!kept && c.entry) kept = c.entry->path;
  c.entry = CacheEntry{Clock::now(), std::move(kept)};
}

void refresh() { store(read()); }

void age_cache_for_test(std::chrono::steady_clock::duration age) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.entry) c.entry->filled -= age;
}

}  // namespace login

}  // namespace lumivar::env_path
