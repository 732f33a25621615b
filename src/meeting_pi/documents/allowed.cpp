/*
 * A requested path is opened first and judged afterwards, by where the opened file really lies.
 * Failures to open or locate it share one text, and a file outside the roots gets another.
 */
#include <filesystem>

#include "core/opened_path.h"
#include "meeting_pi/documents/documents.h"

namespace meeting_pi::documents {
namespace {

constexpr std::string_view not_found = "document not found";
constexpr std::string_view outside = "document is outside the project folder and the meeting files";

// The opened file of an absolute path, or of a relative one inside the first
// root that has it.
Result<core::OpenedFile> open_requested(const std::filesystem::path& path,
                                        const std::vector<std::filesystem::path>& roots) {
  if (path.is_absolute()) return core::OpenedFile::open(path);
  for (const std::filesystem::path& root : roots) {
    // An empty root joined with a relative path would be looked up in the working folder.
    if (root.empty()) continue;
    if (Result<core::OpenedFile> opened = core::OpenedFile::open(root / path); opened) {
      return opened;
    }
  }
  return error(std::string(not_found));
}

}  // namespace

Result<OpenedDocument> allowed(const std::string& path,
                               const std::vector<std::filesystem::path>& roots) {
  if (path.empty()) return error(std::string(not_found));
  Result<core::OpenedFile> opened = open_requested(path, roots);
  if (!opened) return error(std::string(not_found));
  Result<std::filesystem::path> where = opened->where();
  if (!where) return error(std::string(not_found));
  // Any root may admit the file, not just the one it was opened through: a link in the first root
  // that leads into the second is accepted.
  for (const std::filesystem::path& root : roots) {
    if (!root.empty() && core::opened_path::inside(where->native(), root.native())) {
      return OpenedDocument{std::move(*opened), std::move(*where)};
    }
  }
  return error(std::string(outside));
}

}  // namespace meeting_pi::documents
