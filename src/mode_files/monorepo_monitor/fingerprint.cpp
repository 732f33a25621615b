/*
 * Hashes a file's bytes with BLAKE3 piece by piece and returns the digest as hexadecimal text. The
 * path version opens the file, hands the descriptor to the other version and closes it on return.
 */
#include "mode_files/monorepo_monitor/fingerprint.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/debug_text.h"
#include "core/unique_fd.h"
#include "platform/blake3/blake3.h"

namespace mode_files::monorepo_monitor {
namespace {

// Large enough for the hasher's wide SIMD kernels to work on many chunks at once.
constexpr std::size_t kPieceBytes = 256 * 1024;

std::string read_error(const std::filesystem::path& path, int code) {
  return fmt::format("read {}: {} (os error {})", core::debug_text::quoted(path.native()),
                     std::strerror(code), code);
}

}  // namespace

Result<std::string> fingerprint_file(const std::filesystem::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return error(read_error(path, errno));
  return fingerprint_fd(fd.get(), path);
}

// Starts at the descriptor's current offset, leaves it at the end on success and does not close
// it.
Result<std::string> fingerprint_fd(int fd, const std::filesystem::path& path) {
  platform::blake3::Hasher hasher;
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return error(read_error(path, errno));
    }
    if (n == 0) break;
    // Only the n bytes just read are hashed, as the rest of the buffer may hold older data. With
    // full reads, a 600 KiB file goes in as 256, 256 and 88 KiB.
    hasher.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  return platform::blake3::to_hex(hasher.finalize());
}

}  // namespace mode_files::monorepo_monitor
