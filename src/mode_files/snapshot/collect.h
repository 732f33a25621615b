// Gathering one connected folder's files into a snapshot build: each file row
// listed for the folder is checked against the folder on disk now (its path
// screened, resolved inside the folder, still in the folder's walk, a regular
// file within its size class, not already taken through another folder), then
// read (text files, through the verified read) or converted (documents, whose
// path must not have changed meanwhile), its text screened for secrets, and
// taken under "dir-{n}/{path}" while the build's file and byte caps allow.
// Every file left out is counted in the draft under its reason.
//
// Blocking (database, file system, converters): call from a worker.
#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "mode_files/snapshot/draft.h"
#include "mode_files/storage/records.h"

namespace mode_files::source_snapshot {

inline constexpr std::uint64_t kTextFileLimit = 524'288;
inline constexpr std::uint64_t kDocumentFileLimit = 8'388'608;
inline constexpr std::size_t kBuildFileCap = 2'000;
inline constexpr std::uint64_t kBuildScanBytes = 50'331'648;

// Whether the folder's indexing run is still going.
using IsIndexing = std::function<bool(std::string_view directory_id)>;

// Adds folder `folder_index` (0-based; "dir-{index+1}") to the draft. The only
// error is the folder's file rows failing to list.
Status collect_directory_sources(SnapshotDraft& draft, std::size_t folder_index,
                                 const storage::ModeDirectory& folder,
                                 const IsIndexing& is_indexing);

}  // namespace mode_files::source_snapshot
