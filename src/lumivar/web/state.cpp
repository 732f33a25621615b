/*
 * Keeps the browser state in a function-local static, constructed once even when first calls
 * coincide.
 */
#include "lumivar/web/state.h"

namespace lumivar::web::state {

StateCell& STATE() {
  static StateCell cell;
  return cell;
}

}  // namespace lumivar::web::state
