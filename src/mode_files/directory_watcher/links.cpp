/*
 * Holds the one process-wide set of link functions as a shared pointer to a constant value,
 * guarded by a mutex. set_links() fills the gaps from default_links() and swaps in a whole new
 * value instead of altering the old one. links() hands out a copy of the pointer, so a holder
 * keeps a consistent set, alive for as long as it needs it, even after another has been installed.
 */
#include "mode_files/directory_watcher/links.h"

#include <fmt/format.h>

#include <mutex>

#include "core/crypto.h"
#include "core/encoding.h"
#include "mode_files/monorepo_monitor/git.h"

namespace mode_files::directory_watcher {
namespace {

constexpr const char* kNotInitialized =
    "RAG DB not initialized — call init_rag before mode-file operations";

// A static inside a function is built on first use and in a thread-safe way, so the lock also
// works for calls made while other globals are still being initialised.
std::mutex& links_mutex() {
  static std::mutex m;
  return m;
}

// Callers must hold links_mutex() for as long as they use the reference, since set_links() assigns
// to this very pointer. The first call installs the defaults, so the pointer is not null before
// start-up has registered anything.
std::shared_ptr<const Links>& current() {
  static std::shared_ptr<const Links> value = std::make_shared<const Links>(default_links());
  return value;
}

// Calling an empty std::function throws std::bad_function_call; filling the slots here lets
// watchers call them without testing each one.
template <class F>
void keep_default(F& slot, const F& fallback) {
  if (!slot) slot = fallback;
}

}  // namespace

std::string random_uuid() {
  auto bytes = core::crypto::random_bytes(16);
  std::vector<std::uint8_t> b = bytes ? *bytes : std::vector<std::uint8_t>(16, 0);
  // The upper four bits become the version, 4, and the lower four stay random: 0xAB turns into
  // 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits become the variant, binary 10, so 0xFF turns into 0xBF and the fourth group
  // starts with 8, 9, a or b.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = core::encoding::hex_encode(b);
  // The 16 bytes give 32 hex digits, cut into groups of 8, 4, 4, 4 and 12; with the four hyphens
  // the id has 36 characters.
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

Links default_links() {
  Links l;
  // The storage defaults return an error instead of an empty result, so a caller cannot mistake
  // missing storage for a folder without files.
  l.list_directory_files = [](const std::string&) -> Result<std::vector<FolderFile>> {
    return error(kNotInitialized);
  };
  l.directory_mode = [](const std::string&) -> Result<std::optional<std::string>> {
    return error(kNotInitialized);
  };
  l.list_all_mode_directories = []() -> Result<std::vector<ConnectedFolder>> {
    return error(kNotInitialized);
  };
  l.update_directory_status = [](const std::string&, const std::string&,
                                 const OptionalText&) -> Status { return error(kNotInitialized); };
  l.insert_directory_files = [](const std::vector<FolderFile>&) -> Status {
    return error(kNotInitialized);
  };
  l.insert_mode_file = [](const ModeFileRow&) -> Status { return error(kNotInitialized); };
  l.update_file_status = [](const std::string&, const std::string&, std::int64_t,
                            const OptionalText&) -> Status { return error(kNotInitialized); };
  l.update_directory_file_manifest = [](const std::string&, std::int64_t, std::int64_t,
                                        const std::string&) -> Status {
    return error(kNotInitialized);
  };
  l.delete_directory_file_row = [](const std::string&, const std::string&) -> Status {
    return error(kNotInitialized);
  };
  l.update_directory_file_count = [](const std::string&, std::int64_t) -> Status {
    return error(kNotInitialized);
  };
  l.set_directory_last_synced = [](const std::string&, std::int64_t) -> Status {
    return error(kNotInitialized);
  };
  l.get_repository_monitor_state = [](const std::string&) -> Result<std::optional<StoredGitState>> {
    return error(kNotInitialized);
  };
  l.upsert_repository_monitor_state = [](const StoredGitState&) -> Status {
    return error(kNotInitialized);
  };
  l.record_walk_exclusions = [](const std::string&, std::uint64_t, std::uint64_t) {};
  // The comparison is exact: the extension must come lower-cased and without its dot. "pdf" is
  // found, while "PDF" or ".pdf" falls through to the general binary type. handle_file_changed()
  // lower-cases it beforehand.
  l.mime_for_ext = [](std::string_view ext) -> std::string {
    if (ext == "pdf") return "application/pdf";
    if (ext == "csv") return "text/csv";
    if (ext == "docx") {
      return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    }
    if (ext == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (ext == "pptx") {
      return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    }
    return "application/octet-stream";
  };
  l.invalidate_directory = [](const std::filesystem::path&) {};
  l.emit_directory_sync_updated = [](const std::string&) {};
  l.git_available = [] { return monorepo_monitor::git_available(); };
  l.git_output = [](const std::filesystem::path& folder, const std::vector<std::string>& args) {
    return monorepo_monitor::git_output(folder, args);
  };
  l.read_git_snapshot = [](const std::filesystem::path& folder) {
    return monorepo_monitor::read_git_snapshot(folder);
  };
  l.new_uuid = [] { return random_uuid(); };
  return l;
}

void set_links(Links links) {
  const Links d = default_links();
  // Each function member of Links needs its own line here and a default in default_links(); one
  // left out could stay empty and throw when a watcher calls it.
  keep_default(links.list_directory_files, d.list_directory_files);
  keep_default(links.directory_mode, d.directory_mode);
  keep_default(links.list_all_mode_directories, d.list_all_mode_directories);
  keep_default(links.update_directory_status, d.update_directory_status);
  keep_default(links.insert_directory_files, d.insert_directory_files);
  keep_default(links.insert_mode_file, d.insert_mode_file);
  keep_default(links.update_file_status, d.update_file_status);
  keep_default(links.update_directory_file_manifest, d.update_directory_file_manifest);
  keep_default(links.delete_directory_file_row, d.delete_directory_file_row);
  keep_default(links.update_directory_file_count, d.update_directory_file_count);
  keep_default(links.set_directory_last_synced, d.set_directory_last_synced);
  keep_default(links.get_repository_monitor_state, d.get_repository_monitor_state);
  keep_default(links.upsert_repository_monitor_state, d.upsert_repository_monitor_state);
  keep_default(links.record_walk_exclusions, d.record_walk_exclusions);
  keep_default(links.mime_for_ext, d.mime_for_ext);
  keep_default(links.invalidate_directory, d.invalidate_directory);
  keep_default(links.emit_directory_sync_updated, d.emit_directory_sync_updated);
  keep_default(links.git_available, d.git_available);
  keep_default(links.git_output, d.git_output);
  keep_default(links.read_git_snapshot, d.read_git_snapshot);
  keep_default(links.new_uuid, d.new_uuid);
  // The clock is a plain pointer that Links does not own, so an installed clock must outlive every
  // holder of these links.
  if (links.clock == nullptr) links.clock = d.clock;
  // The new value is built before the lock is taken, which keeps the locked part down to the
  // pointer assignment.
  auto value = std::make_shared<const Links>(std::move(links));
  std::lock_guard lock(links_mutex());
  current() = std::move(value);
}

std::shared_ptr<const Links> links() {
  // The copy is made under the lock, because reading the shared pointer while set_links() assigns
  // it would be a data race.
  std::lock_guard lock(links_mutex());
  return current();
}

}  // namespace mode_files::directory_watcher
