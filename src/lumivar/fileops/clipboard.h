// The file browser's own clipboard of files: items copied or cut in one window
// and pasted into a folder later, in any window. It lives in memory only (never
// the system clipboard, never saved) and is empty at start; a successful paste
// of cut items empties it, a paste of copied items keeps it for the next paste.
//
// Threads: any. The store is one process-wide mutex around the content, held
// only to replace, copy or clear it, never while paths are resolved or items
// are copied. set_files and paste do blocking file I/O: run them on the
// blocking pool. The last set wins when windows interleave.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace lumivar::fileops {

struct ClipboardFiles {
  std::vector<std::string> paths;  // display() texts of the items, in the order given
  bool cut = false;                // move on paste, else copy
  friend bool operator==(const ClipboardFiles&, const ClipboardFiles&) = default;
};

constexpr auto json_record(core::json::Tag<ClipboardFiles>) {
  using core::json::field;
  return core::json::record<ClipboardFiles>(
      "ClipboardFiles", field<&ClipboardFiles::paths>("paths"), field<&ClipboardFiles::cut>("cut"));
}

// Puts the items on the clipboard after resolving each (lumivar/files/path.h);
// "Nothing is selected." for none, or the first resolution error, and then the
// clipboard keeps what it held.
Status set_files(const std::vector<std::string>& paths, bool cut);

// Copies or moves the clipboard's items into the folder `dest` (transfer in
// lumivar/fileops/transfer.h). Fails with existing_dir's errors, "There is
// nothing to paste." when the clipboard is empty or one of its items no longer
// resolves (nothing is touched then), or transfer's errors; the clipboard then
// stays as it was. After a cut is pasted the clipboard is emptied, unless it was
// set anew while the paste ran.
Status paste(std::string_view dest);

namespace platform {

// The content and a number that changes with every set and clear.
struct ClipboardSnapshot {
  ClipboardFiles files;
  std::uint64_t version = 0;
};

void clipboard_set(std::vector<std::string> paths, bool cut);
// A copy of the content: empty paths and cut false when nothing is held.
ClipboardFiles clipboard_get();
ClipboardSnapshot clipboard_snapshot();
void clipboard_clear();
// Clears only when nothing was set or cleared since `snapshot` was taken.
void clipboard_clear_if_unchanged(const ClipboardSnapshot& snapshot);

}  // namespace platform
}  // namespace lumivar::fileops
