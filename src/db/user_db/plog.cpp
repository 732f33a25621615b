#include "db/user_db/plog.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/crypto.h"
#include "core/utf8.h"
#include "logging/log_files.h"
#include "logging/log_line.h"

namespace db::user_db::plog {
namespace {

// A file of this size or more is moved aside before the next line: with one
// previous generation the log never holds much more than 2 MiB.
constexpr std::uintmax_t rotation_threshold_bytes = 1024 * 1024;
// An identical line accepted fewer whole seconds ago than this is dropped, so a
// failure retried in a loop leaves one line every 5 s.
constexpr std::chrono::seconds repeat_window{5};
constexpr std::size_t detail_max_chars = 200;

struct BackendUrlCell {
  std::mutex mutex;
  BackendUrlSource source;  // guarded by mutex
};

BackendUrlCell& backend_url_cell() {
  static auto* cell = new BackendUrlCell;  // never destroyed: threads may log during exit
  return *cell;
}

std::string process_backend_url() {
  BackendUrlSource source;
  {
    BackendUrlCell& cell = backend_url_cell();
    std::lock_guard lock(cell.mutex);
    source = cell.source;
  }
  return source ? source() : std::string();
}

// Each error text class, tested in this order; the first substring found wins
// ("locked" before "migration": a migration that failed on a lock is a lock).
struct ClassRule {
  std::string_view substring;
  std::string_view word;
};
constexpr std::array<ClassRule, 15> class_rules{{
    {"unauthorized", "auth"},
    {"not logged in", "auth"},
    {"origin_mismatch", "auth"},
    {"encryption key", "key"},
    {"db-key", "key"},
    {"apply brisvale.db key", "key"},
    {"readonly", "readonly"},
    {"read-only", "readonly"},
    {"read only", "readonly"},
    {"locked", "locked"},
    {"busy", "locked"},
    {"open db failed", "open"},
    {"unable to open", "open"},
    {"profile dir", "open"},
    {"migration", "migration"},
}};

}  // namespace

std::string_view error_class(std::string_view error_text) {
  std::string lowered(error_text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ClassRule& rule : class_rules) {
    if (lowered.find(rule.substring) != std::string::npos) return rule.word;
  }
  return "other";
}

std::string short_hash(std::string_view text) {
  if (text.empty()) return "none";
  const core::crypto::Sha256Digest digest = core::crypto::sha256(text);
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", digest[0], digest[1], digest[2], digest[3]);
}

std::string clean_detail(std::string_view detail) {
  const std::string valid = core::utf8::to_valid(detail);
  std::string out;
  out.reserve(std::min(valid.size(), detail_max_chars * 4));
  std::string_view rest = valid;
  for (std::size_t chars = 0; !rest.empty() && chars < detail_max_chars; ++chars) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    if (core::utf8::is_control(c.code_point)) {
      out.push_back(' ');
    } else {
      out.append(rest.substr(0, c.bytes));
    }
    rest.remove_prefix(c.bytes);
  }
  return out;
}

// Lock order: write_mutex, then last_line_mutex (only ever taken inside it).
struct PersistenceLog::Impl {
  explicit Impl(Options opts) : options(std::move(opts)) {}

  std::optional<std::filesystem::path> folder() const {
    if (options.folder) return options.folder;
    return logging::log_folder(*options.env);
  }

  std::string backend_url() const {
    return options.backend_url ? options.backend_url() : process_backend_url();
  }

  // Moves an over-size log aside. Every failure is ignored: the line then goes to
  // the unrotated file. Caller holds write_mutex.
  static void rotate_if_large(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path file = folder / file_name;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size < rotation_threshold_bytes) return;
    const std::filesystem::path previous = folder / previous_file_name;
    std::filesystem::remove(previous, ec);
    std::filesystem::rename(file, previous, ec);
  }

  // Whether `text` repeats the previous line within the repeat window; otherwise
  // remembers it as the previous line. Caller holds write_mutex.
  bool is_repeat(const std::string& text) {
    const core::clock::MonoTime now = options.clock->monotonic_now();
    std::lock_guard lock(last_line_mutex);
    if (last_line && last_line->first == text &&
        std::chrono::duration_cast<std::chrono::seconds>(now - last_line->second) < repeat_window) {
      return true;  // the stored time stays: the window counts from the first line
    }
    last_line.emplace(text, now);
    return false;
  }

  void write(std::string_view event_name, std::string_view event_class, std::string_view uid,
             std::string_view key, std::string_view detail) {
    const std::optional<std::filesystem::path> dir = folder();
    if (!dir) return;
    std::lock_guard lock(write_mutex);
    // Ignored on failure: the open below then fails and the line is dropped.
    (void)logging::create_private_folder(*dir);
    rotate_if_large(*dir);
    const std::string text =
        fmt::format("event={} class={} uid={} origin={} key={} {}", event_name, event_class,
                    short_hash(uid), short_hash(backend_url()), key, clean_detail(detail));
    if (is_repeat(text)) return;
    const std::string line =
        fmt::format("{} {}\n", logging::rfc3339_millis(options.clock->wall_now()), text);
    Result<core::UniqueFd> fd = logging::open_private_append(*dir / file_name);
    if (!fd.has_value()) return;
    logging::write_all(fd->get(), line);
  }

  const Options options;
  std::mutex write_mutex;  // held for the whole of one write
  std::mutex last_line_mutex;
  // The previous line after its time, and when it was accepted. Guarded by
  // last_line_mutex.
  std::optional<std::pair<std::string, core::clock::MonoTime>> last_line;
};

PersistenceLog::PersistenceLog(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

PersistenceLog::~PersistenceLog() = default;

void PersistenceLog::event(std::string_view event_name, std::string_view event_class,
                           std::string_view uid, std::string_view key,
                           std::string_view detail) noexcept {
  try {
    impl_->write(event_name, event_class, uid, key, detail);
  } catch (...) {
    // Out of memory or a formatting failure: the event is lost, the caller goes on.
  }
}

std::optional<std::filesystem::path> PersistenceLog::path() const {
  const std::optional<std::filesystem::path> dir = impl_->folder();
  if (!dir) return std::nullopt;
  return *dir / file_name;
}

PersistenceLog& process_log() {
  // Never destroyed: detached threads (the main-thread watch) may log during exit.
  static auto* log = new PersistenceLog;
  return *log;
}

void event(std::string_view event_name, std::string_view event_class, std::string_view uid,
           std::string_view key, std::string_view detail) noexcept {
  process_log().event(event_name, event_class, uid, key, detail);
}

void set_backend_url_source(BackendUrlSource source) {
  BackendUrlCell& cell = backend_url_cell();
  std::lock_guard lock(cell.mutex);
  cell.source = std::move(source);
}

}  // namespace db::user_db::plog
