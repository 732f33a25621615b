/*
 * Builds labels from the shared prefix: number 7 gives "lumivar-web-tab-7" or
 * "lumivar-web-popup-7".
 */
#include "lumivar/web/tab.h"

#include <fmt/format.h>

namespace lumivar::web {

std::string tab_label(std::uint64_t number) {
  return fmt::format("{}-tab-{}", label_prefix, number);
}

std::string popup_label(std::uint64_t number) {
  return fmt::format("{}-popup-{}", label_prefix, number);
}

}  // namespace lumivar::web
