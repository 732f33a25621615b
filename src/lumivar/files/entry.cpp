/*
 * Turns a path and its already-read metadata into the entry the interface shows, and file times
 * into epoch milliseconds. The type information and the icon key both come from one extension, so
 * an image added to the caller's map sits under the key its entry carries.
 */
#include "lumivar/files/entry.h"

#include "core/utf8.h"
#include "lumivar/files/icons.h"
#include "lumivar/files/path.h"

namespace lumivar::files {

std::optional<std::int64_t> epoch_ms(const struct timespec& time) {
  if (time.tv_sec < 0) return std::nullopt;
  std::int64_t ms = 0;
  // 5 s and 1,999,999 ns give 5000 + 1 = 5001.
  if (__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1000}, &ms) ||
      __builtin_add_overflow(ms, static_cast<std::int64_t>(time.tv_nsec / 1'000'000), &ms)) {
    return std::nullopt;
  }
  return ms;
}

FsEntry entry_for(const std::filesystem::path& path, const struct stat& metadata, Icons& icons) {
  FsEntry entry;
  const std::optional<std::string> raw_name = file_name(path);
  entry.name = raw_name.has_value() ? core::utf8::to_valid(*raw_name) : display(path);
  entry.hidden = !entry.name.empty() && entry.name.front() == '.';
  entry.is_dir = S_ISDIR(metadata.st_mode);
  // A folder named "photos.d" gets no extension here, so folders all share one key.
  const std::string ext = entry.is_dir ? std::string() : lower_extension(path);
  const icons::ShellInfo info = icons::info_for_ext(ext, entry.is_dir);
  entry.type_name = info.type_name;
  entry.icon_key = icons::icon_key(ext, entry.is_dir);
  if (info.icon.has_value()) icons.try_emplace(entry.icon_key, *info.icon);
  entry.path = display(path);
  if (!entry.is_dir) entry.size_bytes = static_cast<std::uint64_t>(metadata.st_size);
  entry.modified_ms = epoch_ms(metadata.st_mtim);
  return entry;
}

}  // namespace lumivar::files
