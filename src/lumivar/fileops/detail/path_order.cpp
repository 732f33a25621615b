#include "lumivar/fileops/detail/path_order.h"

namespace lumivar::fileops::detail {

bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto at = path.begin();
  for (const std::filesystem::path& component : base) {
    // A trailing "/" of `base` is an empty last component, matching anything below.
    if (component.empty()) return true;
    if (at == path.end() || *at != component) return false;
    ++at;
  }
  return true;
}

}  // namespace lumivar::fileops::detail
