#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "meeting_pi/documents/documents.h"

namespace meeting_pi::documents {
namespace {

bool inside(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    // A trailing separator of the root is an empty last component.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> allowed(const std::string& path,
                                      const std::vector<std::filesystem::path>& roots) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return error("document not found");
  const std::filesystem::path canonical(real.get());
  for (const std::filesystem::path& root : roots) {
    if (!root.empty() && inside(canonical, root)) return canonical;
  }
  return error("document is outside the project folder and the meeting files");
}

}  // namespace meeting_pi::documents
