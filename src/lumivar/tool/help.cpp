#include "lumivar/tool/help.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"
#include "lumivar/tool/run.h"

namespace lumivar::tool {

namespace help_cache {

namespace {

struct Cache {
  std::mutex mutex;
  std::map<ConnectorKind, Help> entries;  // guarded by mutex; replaced, never removed
};

// The process-wide help cache; never destroyed, since detached warm-up and
// refresh threads may still use it while the process exits.
Cache& HELP() {
  static Cache* cache = new Cache;
  return *cache;
}

}  // namespace

std::optional<Help> entry(Connector connector) {
  Cache& cache = HELP();
  std::lock_guard lock(cache.mutex);
  const auto found = cache.entries.find(connector.kind);
  if (found == cache.entries.end()) return std::nullopt;
  return found->second;
}

void clear_for_test() {
  Cache& cache = HELP();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

void age_for_test(Connector connector, std::chrono::steady_clock::duration age) {
  Cache& cache = HELP();
  std::lock_guard lock(cache.mutex);
  const auto found = cache.entries.find(connector.kind);
  if (found != cache.entries.end()) found->second.fetched -= age;
}

}  // namespace help_cache

namespace {

using Clock = std::chrono::steady_clock;

// The program's path and stamp, or neither when it is not installed.
std::pair<std::optional<std::string>, std::optional<ProgramStamp>> installed(Connector connector) {
  Result<std::string> path = resolve(connector);
  if (!path) return {};
  ProgramStamp stamp = ProgramStamp::of(*path);
  return {std::move(*path), std::move(stamp)};
}

}  // namespace

ProgramStamp ProgramStamp::of(const std::string& path) {
  ProgramStamp stamp{.path = path};
  std::error_code error;
  const std::filesystem::path file(path);
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return stamp;
  stamp.len = size;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(file, error);
  if (!error) stamp.modified = modified;
  return stamp;
}

std::string read_help_now(Connector connector, const std::optional<std::string>& path,
                          const std::optional<ProgramStamp>& stamp) {
  std::string text;
  if (path) {
    if (std::optional<RunOutput> output = run_with_input(*path, {"--help"}, std::nullopt)) {
      text = output->out + "\n" + output->err;
    }
  }
  auto& cache = help_cache::HELP();
  std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(connector.kind,
                                 Help{.text = text, .stamp = stamp, .fetched = Clock::now()});
  return text;
}

std::optional<std::string> help_text(Connector connector) {
  auto [path, stamp] = installed(connector);
  std::optional<std::string> text;
  {
    auto& cache = help_cache::HELP();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.entries.find(connector.kind);
    if (found != cache.entries.end() && found->second.stamp == stamp) {
      const Help& help = found->second;
      if (!core::utf8::is_blank(help.text) || Clock::now() - help.fetched < blank_help_retry) {
        text = help.text;
      }
    }
  }
  if (!text) text = read_help_now(connector, path, stamp);
  if (core::utf8::is_blank(*text)) return std::nullopt;
  return text;
}

void refresh_help_later(Connector connector) {
  {
    auto& cache = help_cache::HELP();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.entries.find(connector.kind);
    if (found == cache.entries.end() || Clock::now() - found->second.fetched < help_refresh_age) {
      return;
    }
  }
  try {
    std::thread([connector] {
      auto [path, stamp] = installed(connector);
      read_help_now(connector, path, stamp);
    }).detach();
  } catch (const std::system_error& e) {
    logging::write("lumivar: help text not re-read: no thread: {}", e.what());
  }
}

void warm_help() {
  try {
    std::thread([] {
      for (const Connector connector : all_connectors) help_text(connector);
    }).detach();
  } catch (const std::system_error& e) {
    logging::write("lumivar: help texts not warmed: no thread: {}", e.what());
  }
}

}  // namespace lumivar::tool
