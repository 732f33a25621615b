/*
 * Keeps the audio log's files on disk: opening prepares the folder, rotates a full file, then
 * returns the descriptor with its starting length, from which the caller counts on towards the
 * next rotation. Rotation works on names only, so a descriptor opened earlier would follow its
 * file to the new name. The functions take no lock of their own.
 */
#include "logging/detail/audio_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace logging::detail {
namespace {

bool holds_limit_or_more(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 &&
         static_cast<std::uint64_t>(st.st_size) >= audio_log_limit_bytes;
}

bool is_plain_file(const std::filesystem::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::filesystem::path numbered_audio_log(const std::filesystem::path& current, int n) {
  return current.parent_path() / ("audio-diagnostics." + std::to_string(n) + ".log");
}

AudioLogFile open_audio_log(const std::optional<std::filesystem::path>& current) {
  AudioLogFile out;
  if (!current) return out;
  if (!create_private_folder(current->parent_path()).has_value()) return out;
  if (holds_limit_or_more(*current)) rotate_audio_log(*current);
  auto opened = open_private_append(*current);
  if (!opened.has_value()) return out;
  out.fd = std::move(opened).value();
  struct stat st {};
  // Appending continues an existing file, so the count starts at its present length; if fstat
  // fails it stays 0 and the next rotation comes later.
  if (::fstat(out.fd.get(), &st) == 0) out.size_bytes = static_cast<std::uint64_t>(st.st_size);
  return out;
}

void rotate_audio_log(const std::filesystem::path& current) {
  (void)::unlink(numbered_audio_log(current, audio_log_kept_files).c_str());
  // Goes from the highest number down so that no rename overwrites a file not yet moved: with 4
  // kept, 3 becomes 4, 2 becomes 3 and 1 becomes 2, which frees 1 for the current file.
  for (int n = audio_log_kept_files - 1; n >= 1; --n) {
    const auto from = numbered_audio_log(current, n);
    if (::access(from.c_str(), F_OK) == 0)
      (void)::rename(from.c_str(), numbered_audio_log(current, n + 1).c_str());
  }
  (void)::rename(current.c_str(), numbered_audio_log(current, 1).c_str());
}

bool write_all_checked(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop might never end, so a zero-byte write counts as a failure.
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<std::filesystem::path> existing_log_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> candidates;
  const auto current = folder / audio_log_file_name;
  candidates.push_back(current);
  for (int n = 1; n <= audio_log_kept_files; ++n)
    candidates.push_back(numbered_audio_log(current, n));
  candidates.push_back(folder / log_file_name);
  candidates.push_back(folder / previous_log_file_name);
  std::vector<std::filesystem::path> out;
  for (auto& file : candidates)
    if (is_plain_file(file)) out.push_back(std::move(file));
  return out;
}

}  // namespace logging::detail
