// Unpacking a verified update archive, a gzip-compressed tar held in memory,
// into the stage folder: the very bytes whose signature was checked are read,
// never the saved file again. Every member is checked before anything is
// written: a name that would land outside the stage (absolute, or with a ".."
// part), a hard link to such a name, a symbolic link whose target leads out of
// the stage (the finishing run follows links to folders, so it would move
// files from wherever the link points), and any entry that is neither a file,
// a folder nor a link (a device, a pipe) refuse the whole archive. Members keep
// their permission bits, not their owners.
//
// Blocking file I/O (libarchive): call from the blocking pool.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace updates::self_update::detail {

// Unpacks `archive` into `stage`, which must exist. Errors: "the archive member
// {} would land outside the stage", "the archive member {} links outside the
// stage to {}", "the archive member {} is neither a file nor a folder", "the
// archive cannot be read: {}" (libarchive's text), "cannot unpack {}: {}".
Status unpack_archive(std::string_view archive, const std::filesystem::path& stage);

}  // namespace updates::self_update::detail
