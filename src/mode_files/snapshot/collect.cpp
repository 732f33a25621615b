/*
 * Collects one folder's listed files into the draft: the folder is resolved to its real root,
 * walked afresh, and each row must match that walk and pass the remaining checks before its text
 * is taken. The draft carries state from folder to folder, since `seen_files`, `sources` and
 * `scanned_bytes` cover the whole build. The order of folders and rows therefore decides who keeps
 * a shared file and which files meet the caps. A row that fails a check is counted and the loop
 * goes on.
 */
#include "mode_files/snapshot/collect.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <system_error>

#include "core/opened_file.h"
#include "core/opened_path.h"
#include "logging/logging.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/conversion.h"
#include "mode_files/directory_scope/walker.h"
#include "mode_files/snapshot/cache.h"
#include "mode_files/snapshot/screening.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/verified_source/verified_read.h"

namespace mode_files::source_snapshot {
namespace {

namespace fs = std::filesystem;

// The path must exist to be resolved, so a missing file gives nothing, just as an unreadable one
// does.
std::optional<fs::path> resolve(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Compares whole components, not characters: `/data/app2/x` is not under `/data/app`, because
// `app2` and `app` differ. A path equal to the root passes; one that runs out before the root does
// fails.
bool starts_with_components(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The regular files the folder's walk yields now, resolved. The walk starts at
// the resolved root and never follows a link, so every path it yields is
// resolved already.
std::set<fs::path> walked_files(const fs::path& root) {
  std::set<fs::path> out;
  directory_scope::Walk walk = directory_scope::walker(root);
  while (std::optional<Result<directory_scope::WalkEntry>> step = walk.next()) {
    // A failed step is passed over without ending the walk. Files it hides are absent from the
    // set, so their rows can end as "ignored_by_rules".
    if (!step->has_value() || (*step)->type != directory_scope::EntryType::file) continue;
    out.insert(std::move((*step)->path));
  }
  return out;
}

std::string label_of(std::string_view relative_path) {
  std::string label(relative_path);
  std::replace(label.begin(), label.end(), '\\', '/');
  return label;
}

// The text of one row's file, or nothing when it cannot be read or converted.
std::optional<std::string> read_source(const fs::path& root, const fs::path& resolved,
                                       const storage::DirectoryFile& row, std::string& label) {
  if (is_document_ext(row.extension)) {
    // Converted through one opening of the file that was checked, so a link
    // swapped in before the converter opens the path cannot have it read a
    // file outside the folder.
    Result<core::OpenedFile> opened = core::OpenedFile::open(resolved);
    if (!opened.has_value()) return std::nullopt;
    const Result<fs::path> where = opened->where();
    // The opened file must report the very path that was checked; otherwise the name led elsewhere
    // by the time it was opened.
    if (!where.has_value() ||
        core::opened_path::parts(where->native()) != core::opened_path::parts(resolved.native())) {
      return std::nullopt;
    }
    const Result<fs::path> reading = opened->reading_path();
    if (!reading.has_value()) return std::nullopt;
    Result<std::string> text =
        conversion::parse_to_text(*reading, commands::mime_for_ext(row.extension));
    // A document whose path now leads elsewhere was swapped while converted.
    const std::optional<fs::path> after = resolve(resolved);
    if (!text.has_value() || !after.has_value() ||
        !std::equal(after->begin(), after->end(), resolved.begin(), resolved.end())) {
      return std::nullopt;
    }
    // Changes the caller's label, and only after a successful conversion: `docs/plan.pdf` becomes
    // `docs/plan.pdf.md`.
    label += ".md";
    return std::move(*text);
  }
  Result<std::string> text = verified_source::read_text(root, resolved, kTextFileLimit);
  if (!text.has_value()) return std::nullopt;
  return std::move(*text);
}

}  // namespace

Status collect_directory_sources(SnapshotDraft& draft, std::size_t folder_index,
                                 const storage::ModeDirectory& folder,
                                 const IsIndexing& is_indexing) {
  // Recorded before the folder is looked at, so unavailable and still indexing folders are listed
  // too, while `roots` holds only those that resolved.
  draft.directory_ids.push_back(folder.id);
  std::error_code ec;
  const fs::path root = fs::canonical(folder.dir_path, ec);
  if (ec) {
    logging::write("[Snapshot] connected directory unavailable dir={}: {}", folder.id,
                   ec.message());
    draft.exclude(folder.id, "folder_unavailable");
    return {};
  }
  draft.roots.push_back(root);
  if (is_indexing && is_indexing(folder.id)) {
    logging::write("[Snapshot] dir={} is still being indexed; left out of this build", folder.id);
    draft.complete = false;
    return {};
  }
  // Rows of a folder in either state are still collected; only the completeness mark is lost.
  if (folder.status == "indexing" || folder.status == "index_failed") draft.complete = false;

  BV_ASSIGN_OR_RETURN(const std::vector<storage::DirectoryFile> rows,
                      storage::list_directory_files(folder.id));
  for (const storage::DirectoryFile& row : rows) draft.known_files.push_back(row.id);
  if (static_cast<std::int64_t>(rows.size()) != folder.file_count) draft.complete = false;

  const std::set<fs::path> walked = walked_files(root);
  // Catches a folder with files on disk but no rows, which the count check above lets through when
  // the stored count is 0.
  if (rows.empty() && !walked.empty()) draft.complete = false;

  // Index 0 gives `dir-1/`. The prefix keeps equal relative paths from different folders apart.
  const std::string prefix = fmt::format("dir-{}/", folder_index + 1);
  for (const storage::DirectoryFile& row : rows) {
    auto skip = [&](const char* reason, std::optional<std::uint64_t> limit = std::nullopt) {
      draft.exclude(folder.id, reason, limit);
    };
    if (!path_passes_screen(row.relative_path)) {
      skip("unreadable_or_secret_path");
      continue;
    }
    const std::optional<fs::path> resolved = resolve(root / row.relative_path);
    // A link inside the folder can lead out of it, so containment is tested on the resolved path,
    // not the stored one.
    if (!resolved.has_value() || !starts_with_components(*resolved, root)) {
      skip("unreadable_or_secret_path");
      continue;
    }
    if (!walked.contains(*resolved)) {
      skip("ignored_by_rules");
      continue;
    }
    const fs::file_status status = fs::status(*resolved, ec);
    if (ec || !fs::is_regular_file(status)) {
      skip("unreadable_or_secret_path");
      continue;
    }
    const std::uintmax_t size = fs::file_size(*resolved, ec);
    if (ec) {
      skip("unreadable_or_secret_path");
      continue;
    }
    const std::optional<std::string> ext = commands::extension_of(row.relative_path);
    const bool document = ext.has_value() && is_document_ext(*ext);
    // A 600,000-byte text file is over 524,288 and left out, while a PDF of that size is well
    // under 8,388,608. A file exactly at its limit passes.
    const std::uint64_t size_limit = document ? kDocumentFileLimit : kTextFileLimit;
    if (size > size_limit) {
      skip(document ? "document_too_large" : "text_file_too_large", size_limit);
      continue;
    }
    if (draft.seen_files.contains(*resolved)) {
      skip("included_by_other_folder");
      continue;
    }
    // Continues instead of breaking, so the files left out past the cap are still counted.
    if (draft.sources.size() >= kBuildFileCap) {
      skip("snapshot_file_cap", kBuildFileCap);
      continue;
    }
    std::string label = label_of(row.relative_path);
    std::optional<std::string> text = read_source(root, *resolved, row, label);
    if (!text.has_value()) {
      skip("unreadable_or_unparseable");
      continue;
    }
    // Runs on the text as it would be packed, so converted documents are screened as well.
    if (looks_like_secret(*text)) {
      skip("possible_secret");
      continue;
    }
    // The sum stops at the largest value, since a wrapped total would look small and pass the cap.
    // With 50,331,000 bytes scanned, a text of 648 still fits and one of 649 is skipped; a smaller
    // later file may yet fit.
    const std::uint64_t total =
        text->size() > std::numeric_limits<std::uint64_t>::max() - draft.scanned_bytes
            ? std::numeric_limits<std::uint64_t>::max()
            : draft.scanned_bytes + text->size();
    if (total > kBuildScanBytes) {
      skip("snapshot_scan_bytes", kBuildScanBytes);
      continue;
    }
    draft.scanned_bytes = total;
    // Marked only after every check has passed, so a file left out here can still be tried through
    // a later folder.
    draft.seen_files.insert(*resolved);
    draft.sources.push_back({.path = prefix + label, .content = std::move(*text)});
  }
  return {};
}

}  // namespace mode_files::source_snapshot
