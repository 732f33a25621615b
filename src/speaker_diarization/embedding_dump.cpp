/*
 * Writes one binary record per segment to a file that is opened only when the first segment
 * arrives. dump_segment drives everything: it returns at once if dumping is off or has failed,
 * opens the file when there is no writer, builds the bytes in memory and passes them to DumpFile.
 * Failures set a flag that stays set, so the caller carries on without a dump and gets no error
 * back.
 */
#include "speaker_diarization/embedding_dump.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "logging/logging.h"

namespace speaker_diarization::worker {

// put copies values byte for byte with no swapping, so this check is what guarantees the
// little-endian layout.
static_assert(std::endian::native == std::endian::little, "the dump is written in host order");

// The open dump file. Each record is assembled in memory and written whole, so
// every record is in the file before the next segment arrives.
class DumpFile {
 public:
  // Takes ownership of the descriptor, which the destructor closes; copying is deleted because two
  // owners would close it twice.
  explicit DumpFile(int fd) : fd_(fd) {}
  ~DumpFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // write may accept only part of the data: if it takes 60 of 100 bytes, the loop goes on with the
  // remaining 40. An interrupted call is retried, and a return of zero counts as failure so that
  // the loop cannot spin.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

namespace {

// Appends exactly sizeof(T) bytes with no padding. Callers spell out T, because it fixes the
// field's width in the file whatever type the argument has.
template <class T>
void put(std::string& out, T value) {
  std::array<char, sizeof(T)> bytes{};
  std::memcpy(bytes.data(), &value, sizeof(T));
  out.append(bytes.data(), bytes.size());
}

std::string trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The meeting id comes from the page: only [A-Za-z0-9_-] reach the file name.
std::string safe_name_part(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    // Replacement is per byte, so the length is kept: "a/b" becomes "a_b", and a two-byte UTF-8
    // character becomes two underscores.
    out += keep ? c : '_';
  }
  return out;
}

void fail(EmbeddingDump& dump, Publisher& publisher, const std::string& reason) {
  publisher.line(fmt::format("[DiarizationCalib] sidecar_failed err={}", reason));
  dump.failed = true;
}

}  // namespace

EmbeddingDump::EmbeddingDump() = default;
EmbeddingDump::EmbeddingDump(const core::env::Env& env)
    : enabled(dump_enabled_value(env.get(dump_env_var))) {}
// The special members are defined here, after DumpFile is complete, because unique_ptr must see
// the full type to delete it and the header only declares it.
EmbeddingDump::~EmbeddingDump() = default;
EmbeddingDump::EmbeddingDump(EmbeddingDump&&) noexcept = default;
EmbeddingDump& EmbeddingDump::operator=(EmbeddingDump&&) noexcept = default;

bool dump_enabled_value(std::optional<std::string_view> value) {
  return value.has_value() && trim(*value) == "1";
}

std::string dump_file_name(const std::optional<std::string>& meeting,
                           std::optional<std::int64_t> first_frame_ms) {
  // Meeting "a/b" with first frame 1500 gives "a_b-1500.embs"; with neither value the name is
  // "session-0.embs".
  return fmt::format("{}-{}.embs", meeting.has_value() ? safe_name_part(*meeting) : "session",
                     first_frame_ms.value_or(0));
}

void dump_segment(EmbeddingDump& dump, const buffer::CompletedSegment& segment,
                  std::uint64_t segment_id, Publisher& publisher,
                  const std::optional<std::string>& meeting,
                  std::optional<std::int64_t> first_frame_ms) {
  if (!dump.enabled || dump.failed) return;
  std::string bytes;
  if (dump.writer == nullptr) {
    const std::optional<std::filesystem::path> dir = publisher.dump_dir();
    // Having no dump folder turns the dump off for good without publishing a line, unlike the
    // failures below.
    if (!dir.has_value()) {
      dump.failed = true;
      return;
    }
    const std::filesystem::path path = *dir / dump_file_name(meeting, first_frame_ms);
    if (Status made = core::atomic_file::ensure_dir(*dir, core::private_dir_mode);
        !made.has_value()) {
      fail(dump, publisher, made.error());
      return;
    }
    // O_TRUNC drops the contents of an earlier file of the same name, and O_NOFOLLOW makes the
    // open fail if that name is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          core::private_file_mode);
    if (fd < 0) {
      fail(dump, publisher, fmt::format("{}: {}", path.string(), std::strerror(errno)));
      return;
    }
    // An older file of the same name keeps its mode through O_CREAT.
    (void)::fchmod(fd, core::private_file_mode);
    dump.writer = std::make_unique<DumpFile>(fd);
    // The header takes 6 + 2 + 4 = 12 bytes and shares the buffer with the first record, so both
    // go out through one write_all.
    bytes.append("BVEMB1", 6);
    put<std::uint16_t>(bytes, 0);
    put<std::uint32_t>(bytes, static_cast<std::uint32_t>(segment.embedding.size()));
    publisher.line(fmt::format("[DiarizationCalib] sidecar path={}", path.string()));
  }
  // A record is 28 bytes plus 4 per value, so 192 values make 796 bytes. It carries no size of its
  // own: a reader steps by the size in the header.
  put<std::uint64_t>(bytes, segment_id);
  put<std::int64_t>(bytes, segment.start_ms);
  put<std::int64_t>(bytes, segment.end_ms);
  put<std::uint32_t>(bytes, segment.members);
  for (const float v : segment.embedding) put<float>(bytes, v);
  if (!dump.writer->write_all(bytes)) dump.failed = true;
}

}  // namespace speaker_diarization::worker
