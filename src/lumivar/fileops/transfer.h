// File operations of the file browser: copying or moving items into a folder
// (drag and drop, and the file clipboard's paste).
//
// Before anything is touched, a folder (a link judged by its target) going into
// itself or below itself is refused: "The destination folder is inside
// '<path>'.". A move leaves out items already in the destination. Each item is
// placed under platform::free_target (lumivar/fileops/names.h), so nothing in
// the destination is ever replaced. A move renames; when the rename fails (the
// destination is on another file system, for one) it copies, then removes the
// source for good. Items go in order and the first failure ends the operation:
// "Can't copy '<path>': <system error>" (a partial copy of the failed item
// stays), or "Copied, but can't remove '<path>': <system error>".
//
// Blocking file I/O: call from the blocking pool. Any thread.
#pragma once
#include <filesystem>
#include <vector>

#include "core/result.h"

namespace lumivar::fileops {

// `items` are resolved items, `dest` a canonical folder.
Status transfer(const std::vector<std::filesystem::path>& items, const std::filesystem::path& dest,
                bool move);

}  // namespace lumivar::fileops
