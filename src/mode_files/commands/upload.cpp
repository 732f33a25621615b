/*
 * Takes a source path through type and size checks, copies the file into the mode's folder,
 * inserts a row for it and hands the new id to the indexer. A note is first written to a temporary
 * folder and then goes through the same upload function, so both kinds meet the same limits.
 * Checks on the source alone run before the upload lock is taken; whatever depends on the mode's
 * existing rows runs under it. The coroutine forms move their arguments into a closure and run the
 * blocking forms on a worker.
 */
#include "mode_files/commands/upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/debug_text.h"
#include "core/unique_fd.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/directory_scope/supported_ext.h"
#include "mode_files/folder_links.h"
#include "mode_files/indexer.h"
#include "mode_files/storage/file_rows.h"
#include "platform/desktop/desktop.h"

namespace mode_files::commands {
namespace fs = std::filesystem;
namespace {

// The order here is also the order shown to the user in the unsupported-type message.
constexpr std::array<std::string_view, 7> upload_types = {"pdf",  "txt",  "md", "docx",
                                                          "xlsx", "pptx", "csv"};
constexpr double bytes_per_mb = 1'048'576.0;

// MODE_FILE_SLOT_LOCK: the limit checks, the copy and the insert of one upload
// are one step, so two uploads never pass the limits with the same room.
std::mutex& slot_lock() {
  // Allocated once and never destroyed, so a worker still uploading during process exit does not
  // lock a dead mutex.
  static auto* const mutex = new std::mutex();
  return *mutex;
}

bool is_upload_type(std::string_view ext) {
  return std::find(upload_types.begin(), upload_types.end(), ext) != upload_types.end();
}

std::string joined_upload_types() {
  std::string out;
  for (const std::string_view t : upload_types) {
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// The divisor is 1,048,576, so 60,000,000 bytes reads as 57.2 MB and the limit of 52,428,800 as 50
// MB.
std::string file_too_large(std::int64_t bytes) {
  return fmt::format("This file is {:.1f} MB. A mode can hold at most {:.0f} MB of files.",
                     static_cast<double>(bytes) / bytes_per_mb,
                     static_cast<double>(max_mode_bytes) / bytes_per_mb);
}

std::string mode_full(std::int64_t used) {
  return fmt::format(
      "Mode storage cap exceeded: {:.1f} MB used of {:.0f} MB. Delete some files to free space.",
      static_cast<double>(used) / bytes_per_mb, static_cast<double>(max_mode_bytes) / bytes_per_mb);
}

// A private folder for one note: removed with its file when the note is done.
class NoteFolder {
 public:
  // Uses TMPDIR only when it is an absolute path, and /tmp otherwise. mkdtemp replaces the X
  // characters in place, hence the writable, null-terminated buffer, and creates the folder with
  // access for its owner alone.
  static Result<NoteFolder> create() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        (tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp")) +
        "/brisvale-note-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      return error(fmt::format("create temp file: {}", std::strerror(errno)));
    }
    return NoteFolder(fs::path(buffer.data()));
  }
  // Empties the source's path, so its destructor removes nothing. Without this, handing the folder
  // out through Result would delete it while the new owner still needs it.
  NoteFolder(NoteFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  NoteFolder& operator=(NoteFolder&&) = delete;
  // Removal is best effort: a failure is dropped, since a destructor has no way to report it.
  ~NoteFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit NoteFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Status write_note(const fs::path& path, std::string_view content) {
  // O_EXCL makes an existing entry of that name an error instead of overwriting it.
  core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.is_open()) return error(fmt::format("create temp file: {}", std::strerror(errno)));
  // write may take fewer bytes than asked, so the loop continues from the count written so far; an
  // interrupted call is repeated.
  for (std::size_t written = 0; written < content.size();) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(fmt::format("write temp file: {}", std::strerror(errno)));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so its result counts. release gives up
  // ownership first, which keeps UniqueFd from closing the same descriptor again.
  if (::close(fd.release()) != 0) {
    return error(fmt::format("write temp file: {}", std::strerror(errno)));
  }
  return {};
}

}  // namespace

Result<ModeFileDto> upload_mode_file_blocking(const app_handle::AppHandle& app,
                                              std::string_view mode_id, std::string_view src_path) {
  if (core::utf8::is_blank(mode_id)) return error("mode_id is required");
  // Runs before the source is examined, so an upload rejected below has already done this.
  folder_links::current().invalidate_mode(app, mode_id);
  const fs::path source(src_path);
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    return error(fmt::format("source path does not exist: {}", src_path));
  }
  const std::optional<std::string> ext = extension_of(source);
  if (!ext.has_value()) return error("source file has no extension");
  if (!is_upload_type(*ext)) {
    // A type known to the directory scope but not uploadable gets its own message, which points
    // the user to connecting the folder.
    if (directory_scope::is_supported_extension(*ext)) {
      return error(fmt::format(
          "unsupported file type: .{}. Code and config files are attached by connecting their "
          "folder, not uploaded one by one.",
          *ext));
    }
    return error(
        fmt::format("unsupported file type: .{} (supported: {})", *ext, joined_upload_types()));
  }
  if (::stat(source.c_str(), &st) != 0) {
    return error(fmt::format("stat {}: {}", src_path, std::strerror(errno)));
  }
  // Only a regular file can be copied whole: a pipe or a device would hold the
  // copy (and the upload lock) for as long as it pleases.
  if (!S_ISREG(st.st_mode)) return error(fmt::format("source is not a regular file: {}", src_path));
  const auto size = static_cast<std::int64_t>(st.st_size);

  // Held until the function returns, so the copy and the ingest call are covered too. The mutex is
  // not recursive: a caller must not hold it when calling this function.
  const std::lock_guard slot(slot_lock());
  const Result<std::vector<storage::ModeFile>> existing = storage::list_files_for_mode(mode_id);
  if (!existing.has_value()) return error(fmt::format("file count check: {}", existing.error()));
  if (existing->size() >= static_cast<std::size_t>(max_files_per_mode)) {
    logging::write("[ModeFiles] upload rejected mode={} existing_files={} reason=file_limit",
                   mode_id, existing->size());
    return error(fmt::format(
        "File limit reached: a mode can have up to {} files. Delete a file to add another.",
        max_files_per_mode));
  }
  // Tested before the mode's total so that a file too big for even an empty mode is reported as
  // such, not as a full mode.
  if (size > max_mode_bytes) return error(file_too_large(size));
  const Result<std::int64_t> total = storage::total_size_for_mode(mode_id);
  if (!total.has_value()) return error(fmt::format("size check: {}", total.error()));
  const std::int64_t used = *total;
  // Exactly full is allowed. With 47,185,920 bytes used, a file of 5,242,880 gives 52,428,800 and
  // passes, while one of 6,291,456 gives 53,477,376 and is refused.
  if (used + size > max_mode_bytes) return error(mode_full(used));

  std::string filename = source.filename().string();
  // The name is kept for the row; the copy is made under the new id, so two uploads with the same
  // name do not depend on it to stay apart.
  if (filename.empty() || !core::utf8::is_valid(filename)) filename = "file";
  const std::string file_id = new_id();
  BV_ASSIGN_OR_RETURN(const fs::path folder, mode_dir(app, mode_id));
  // The file may have grown since it was measured: the limits hold for the
  // bytes that arrive.
  Result<Copied> copied = copy_into_mode_dir(source, folder, file_id, *ext, max_mode_bytes - used);
  if (!copied.has_value()) {
    // Only the limit error is reworded; other copy errors pass through as they are. The file's
    // final size is not known at this point, so in an empty mode one byte over the limit stands in
    // for it.
    if (copied.error() != copy_limit_reached) return error(std::move(copied).error());
    return error(used == 0 ? file_too_large(max_mode_bytes + 1) : mode_full(used));
  }
  const std::string target = copied->path.string();
  if (!core::utf8::is_valid(target)) return error("destination path is not valid UTF-8");
  // The size comes from the copy, not from the earlier stat, so later totals count what was
  // stored.
  storage::ModeFile row{.id = file_id,
                        .mode_id = std::string(mode_id),
                        .filename = std::move(filename),
                        .mime = std::string(mime_for_ext(*ext)),
                        .size_bytes = copied->bytes,
                        .local_path = target,
                        .char_count = 0,
                        .status = "parsing",
                        .error_message = std::nullopt,
                        .created_at = now_unix_ms()};
  // A failed insert returns here, before any ingest is started for the id.
  BV_TRY(storage::insert_mode_file(row));
  logging::write("[ModeFiles] uploaded id={} mode={} size={}B \xE2\x86\x92 {} (queued for ingest)",
                 file_id, mode_id, row.size_bytes, core::debug_text::quoted(target));
  indexer::ingest_file(app, file_id);
  return ModeFileDto::from(std::move(row));
}

Result<ModeFileDto> create_mode_markdown_blocking(const app_handle::AppHandle& app,
                                                  std::string_view mode_id,
                                                  std::string_view content,
                                                  std::string_view filename) {
  if (core::utf8::is_blank(mode_id)) return error("mode_id is required");
  if (core::utf8::is_blank(content)) return error("content is empty");
  std::string name = sanitize_filename(filename);
  if (name.empty()) return error("filename is empty after sanitisation");
  // The test is case-sensitive: "plan" becomes "plan.md", and "plan.MD" becomes "plan.MD.md".
  if (!name.ends_with(".md")) name += ".md";
  // Must live until the upload has returned, because its destructor deletes the note that the
  // upload copies from.
  BV_ASSIGN_OR_RETURN(const NoteFolder folder, NoteFolder::create());
  const fs::path note = folder.path() / name;
  BV_TRY(write_note(note, content));
  return upload_mode_file_blocking(app, mode_id, core::utf8::to_valid(note.string()));
}

boost::asio::awaitable<Result<ModeFileDto>> upload_mode_file(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id,
    std::string src_path) {
  // The handle is built here, before the work is handed to a worker. The closure owns the strings
  // that the blocking form views.
  auto work = [app = app_handle::AppHandle::from_desktop(desktop), mode_id = std::move(mode_id),
               src_path = std::move(src_path)] {
    return upload_mode_file_blocking(app, mode_id, src_path);
  };
  auto done = co_await core::async::run_blocking(std::move(work), "upload_mode_file join error: ");
  co_return done;
}

boost::asio::awaitable<Result<ModeFileDto>> create_mode_markdown(
    std::shared_ptr<platform::desktop::Desktop> desktop, std::string mode_id, std::string content,
    std::string filename) {
  auto work = [app = app_handle::AppHandle::from_desktop(desktop), mode_id = std::move(mode_id),
               content = std::move(content), filename = std::move(filename)] {
    return create_mode_markdown_blocking(app, mode_id, content, filename);
  };
  auto done =
      co_await core::async::run_blocking(std::move(work), "create_mode_markdown join error: ");
  co_return done;
}

}  // namespace mode_files::commands
