/*
 * Turns collected sources into a packed block by way of a child process that shares only files
 * with this one. Control runs straight down render_snapshot_sources: check the input, stage it,
 * run the child, read its answer, check it, then hash and move it into the result. A failing step
 * returns at once, and the RunFolder destructor then deletes whatever was staged. Nothing is kept
 * between runs, so a repeated call starts again from an empty folder.
 */
#include "mode_files/repomix_snapshot/render.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "core/child_process.h"
#include "core/file_stream.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/repomix_snapshot/packager_command.h"
#include "mode_files/repomix_snapshot/runner_output.h"
#include "platform/blake3/blake3.h"

namespace mode_files::repomix_snapshot {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1'048'576;
// 48 MiB, or 48 of the 1 MiB pieces that read_answer reads.
constexpr std::uint64_t kMaxAnswerBytes = 50'331'648;

// A failure the builder may retry.
std::unexpected<RenderFailure> retry_later() {
  return std::unexpected(RenderFailure{.retry = true});
}

// Gives the log text of a code that may be absent: 3 becomes "Some(3)", no code becomes "None".
std::string optional_code(std::optional<int> code) {
  return code ? "Some(" + std::to_string(*code) + ")" : "None";
}

// The run's folder, removed with everything in it when the run ends.
class RunFolder {
 public:
  // An empty root selects the system temporary folder, and only that lookup can set ec. No folder
  // is left behind on failure, because mkdtemp is the last step that can fail.
  static std::optional<RunFolder> create(const fs::path& root) {
    std::error_code ec;
    const fs::path base = root.empty() ? fs::temp_directory_path(ec) : root;
    if (ec) return std::nullopt;
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and templ
    // holds the real folder name afterwards.
    std::string templ = (base / "brisvale-repomix-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return std::nullopt;
    return RunFolder(templ);
  }
  // The exchange empties the source's path, which its destructor reads as "nothing to remove".
  // Without it, moving the object into the optional would delete the folder while the run still
  // needs it.
  RunFolder(RunFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  RunFolder& operator=(RunFolder&&) = delete;
  ~RunFolder() {
    if (path_.empty()) return;
    // Removal is best effort: a destructor has no way to report an error, and the run's result is
    // already settled.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit RunFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The set holds views into the entries, so `sources` must stay unchanged during the call. insert
// reports false for a path already seen, which ends the scan at the first repeat.
bool distinct_paths(const std::vector<SourceEntry>& sources) {
  std::set<std::string_view> seen;
  for (const SourceEntry& s : sources)
    if (!seen.insert(s.path).second) return false;
  return true;
}

bool write_all(const fs::path& file, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link, so the bytes can't
  // land in the link's target.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write may take fewer bytes than offered, so the loop goes on from `done`; an interrupted call
  // is repeated. Empty content skips the loop and leaves an empty file, which counts as success.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // close stands first so that the descriptor is released even after a short write. Its result
  // matters too, since some file systems report a failed write only there.
  return ::close(fd) == 0 && done == bytes.size();
}

// The path check must come before the join: an absolute path would replace sources_dir altogether,
// and a ".." would climb out of it.
bool stage(const fs::path& sources_dir, const SourceEntry& source) {
  if (!stageable_path(source.path)) return false;
  const fs::path file = sources_dir / source.path;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);  // 0777 before the process mask
  if (ec) return false;
  return write_all(file, source.content);
}

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::optional<std::string> read_answer(const fs::path& file) {
  core::InFile in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read in pieces up to one byte past the cap, so an oversized answer is
  // noticed without being read whole.
  std::string text;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (text.size() <= kMaxAnswerBytes) {
    const std::size_t at = text.size();
    // The last piece shrinks to fit. With 48 MiB already read, `want` is 1: an answer of exactly
    // 48 MiB meets the end of the file there, while a longer one yields that byte and fails the
    // size check below.
    const std::size_t want = std::min<std::size_t>(kPiece, kMaxAnswerBytes + 1 - at);
    text.resize(at + want);
    in.read(text.data() + at, static_cast<std::streamsize>(want));
    // Cuts the string back to what was really read, as the final piece is usually short.
    text.resize(at + static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    if (in.eof()) break;
  }
  if (text.size() > kMaxAnswerBytes || !core::utf8::is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace

// Integer division drops the part of a MiB: 900 KiB gives 15 s, 10 MiB gives 15 + 40 = 55 s. The
// cap applies from 42 MiB, where 4 * 42 = 168 is cut to 165.
std::chrono::seconds time_limit_for(std::uint64_t staged_bytes) {
  return std::chrono::seconds(15 + std::min<std::uint64_t>(4 * (staged_bytes / kMiB), 165));
}

bool stageable_path(std::string_view path) {
  if (path.empty() || core::utf8::has_control(path)) return false;
  // Only one leading "./" is dropped, so "./a" passes but "././a" fails on its second ".".
  if (path.starts_with("./")) path.remove_prefix(2);
  if (path.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view part =
        path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos);
    // An empty part covers three cases at once: a leading slash ("/a"), a doubled one ("a//b") and
    // a trailing one ("a/").
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

std::expected<RenderedSources, RenderFailure> render_snapshot_sources(
    const std::vector<SourceEntry>& all_sources, const std::vector<SourceEntry>& packed_sources,
    std::uint64_t char_budget, const RenderOptions& options) {
  // 1. The sources asked for must be well formed.
  if (!distinct_paths(all_sources) || !distinct_paths(packed_sources)) return retry_later();
  std::set<std::string_view> all_paths;
  for (const SourceEntry& s : all_sources) all_paths.insert(s.path);
  // Packed entries must be a subset of the staged ones. Only their paths are used from here on;
  // the content on disk comes from all_sources.
  for (const SourceEntry& s : packed_sources)
    if (!all_paths.contains(s.path)) return retry_later();

  // 2. The time limit grows with what is staged.
  std::uint64_t staged_bytes = 0;
  // Counts every staged source, not just the packed ones, since all of them are written out for
  // the child.
  for (const SourceEntry& s : all_sources) staged_bytes += s.path.size() + s.content.size();
  const std::chrono::milliseconds limit = options.time_limit.value_or(time_limit_for(staged_bytes));

  // 3-5. Stage every source and the manifest in a fresh folder.
  std::optional<RunFolder> folder = RunFolder::create(options.temp_root);
  if (!folder) return retry_later();
  const fs::path sources_dir = folder->path() / "sources";
  // mkdir fails if the name exists, so success means the folder is new and empty.
  if (::mkdir(sources_dir.c_str(), 0777) != 0) return retry_later();
  for (const SourceEntry& s : all_sources)
    if (!stage(sources_dir, s)) return retry_later();
  std::vector<std::string> all_list, packed_list;
  for (const SourceEntry& s : all_sources) all_list.push_back(s.path);
  for (const SourceEntry& s : packed_sources) packed_list.push_back(s.path);
  const fs::path manifest = folder->path() / "manifest.json";
  if (!write_all(manifest, manifest_text(all_list, packed_list))) return retry_later();

  // 6. The packer's runtime.
  const fs::path& runtime = options.runtime_dir;
  // Checked ahead of the spawn so that a missing runtime gets its own log line instead of a
  // general spawn error.
  if (runtime.empty() || !regular_file(runtime / "node") || !regular_file(runtime / "runner.mjs")) {
    logging::write("[Repomix] preparation_failed stage=runtime_unavailable");
    return retry_later();
  }

  // 7-8. Run it until it exits or the deadline passes.
  const fs::path output = folder->path() / "packed.json";
  const auto command =
      repomix_process::packager_command(runtime, sources_dir, output, manifest, folder->path());
  auto child = core::child_process::Child::spawn(command, {});
  if (!child) {
    logging::write(
        "[Repomix] preparation_failed stage=spawn os_code={}",
        optional_code(child.error().code != 0 ? std::optional(child.error().code) : std::nullopt));
    return retry_later();
  }
  // The steady clock keeps the deadline in place when the system time is changed during a run.
  const auto start = std::chrono::steady_clock::now();
  const std::optional<core::child_process::Exit> exit = child->wait_until(start + limit);
  if (!exit) {
    // The kill has to come before the wait, which has no deadline of its own and could otherwise
    // block on a child that is still running.
    child->kill_group();
    child->wait();
    logging::write("[Repomix] preparation_failed stage=timeout");
    return retry_later();
  }
  if (!exit->success()) {
    logging::write("[Repomix] preparation_failed stage=process_exit code={}",
                   optional_code(exit->code));
    return retry_later();
  }
  logging::write("[Repomix] packed in {} ms (limit {} ms)",
                 std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count(),
                 limit.count());

  // 9-11. Read and check the answer.
  const std::optional<std::string> text = read_answer(output);
  if (!text) return retry_later();
  Result<RunnerOutput> answer = parse_runner_output(*text);
  if (!answer) return retry_later();
  // packed_list is still in the caller's order, as manifest_text sorted its own copies; the check
  // compares sets, so order has no effect.
  if (const auto m = check_answer(*answer, packed_list)) {
    logging::write(
        "[Repomix] rejected_output excluded={} duplicates={} missing={} unexpected={} "
        "empty_block={}",
        m->excluded, m->duplicates, m->missing, m->unexpected, m->empty_block);
    return retry_later();
  }

  // 12. A block over the budget is final.
  const std::uint64_t chars = core::utf8::char_count(answer->block);
  // A block of exactly char_budget characters is accepted. The count is in characters, not bytes,
  // to match the budget's unit.
  if (chars > char_budget) return std::unexpected(RenderFailure{.retry = false});

  // 13. The revision covers the block and the sorted path set.
  std::ranges::sort(answer->paths);
  platform::blake3::Hasher hasher;
  hasher.update(answer->block);
  for (const std::string& p : answer->paths) hasher.update(p);
  RenderedSources out;
  out.revision = platform::blake3::to_hex(hasher.finalize());
  out.total_chars = chars;
  // The size is read before the paths are moved away below, just as the block was hashed before
  // its own move.
  out.source_count = answer->paths.size();
  out.block = std::move(answer->block);
  out.compact_block = std::move(answer->compact_block);
  out.paths = std::move(answer->paths);
  out.excluded_paths = std::move(answer->excluded_paths);
  return out;
}

}  // namespace mode_files::repomix_snapshot
