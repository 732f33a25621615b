/*
 * Writes, replaces and removes the text files of a workspace folder. write_workspace hashes the
 * document and publishes it through write_document, then brings the compact file into line with
 * it. The two files are replaced one after the other, not as a pair, and the first failed write
 * ends the call.
 */
#include "mode_files/context_workspace/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/crypto.h"
#include "core/file_modes.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace mode_files::context_workspace {
namespace fs = std::filesystem;

std::string join_texts(std::string_view first, std::string_view second) {
  const std::string_view a = core::utf8::trim_white_space(first);
  const std::string_view b = core::utf8::trim_white_space(second);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out;
  out.reserve(a.size() + 2 + b.size());
  out.append(a).append("\n\n").append(b);
  return out;
}

Result<WrittenDocument> write_document(const fs::path& folder, std::string_view name,
                                       std::string_view text) {
  const fs::path target = folder / std::string(name);
  const fs::path temp = folder / (std::string(name) + ".tmp");
  // O_TRUNC reuses a temporary file left by an earlier failure, and O_NOFOLLOW refuses a link in
  // its place.
  core::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           core::private_file_mode));
  if (!fd.is_open()) return error(kWriteFailed);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure; otherwise the loop could spin without progress.
    if (n <= 0) return error(kWriteFailed);
    done += static_cast<std::size_t>(n);
  }
  // The mode given to open applies only to a newly created file and is narrowed by the umask, so a
  // reused temporary file needs this before it is published.
  if (::fchmod(fd.get(), core::private_file_mode) != 0) return error(kSecureDocumentFailed);
  if (::close(fd.release()) != 0) return error(kSecureDocumentFailed);
  if (::rename(temp.c_str(), target.c_str()) != 0) return error(kPublishFailed);
  return WrittenDocument{.path = target, .bytes = text.size()};
}

Result<ModeContextWorkspace> write_workspace(const fs::path& folder, std::string_view document,
                                             const std::optional<std::string>& compact) {
  const std::string revision = core::crypto::sha256_hex(document);
  BV_ASSIGN_OR_RETURN(const WrittenDocument written,
                      write_document(folder, kSourcesFile, document));
  if (compact) {
    BV_TRY(write_document(folder, kCompactFile, *compact));
  } else {
    // A compact file left from an earlier document would no longer match the new sources.
    std::error_code ignored;
    fs::remove(folder / kCompactFile, ignored);
  }
  return ModeContextWorkspace{
      .directory = core::utf8::to_valid(folder.native()),
      .document_path = core::utf8::to_valid(written.path.native()),
      .revision = revision,
      .document_chars = core::utf8::char_count(document),
      .bytes_written = written.bytes,
  };
}

Status remove_sources(const Host& host, std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const fs::path folder, workspace_path(host, mode_id));
  // ENOENT is accepted, so the call can be repeated after a partial removal.
  for (const char* name : {kSourcesFile, kCompactFile}) {
    const fs::path file = folder / name;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return error(kRemoveSourcesFailed);
  }
  return {};
}

}  // namespace mode_files::context_workspace
