/*
 * Applies the arena cap through glibc's mallopt, which returns 1 when it succeeds.
 */
#include "core/malloc_arenas.h"

#include <malloc.h>

#include <cstdlib>

namespace core::malloc_arenas {

bool limit(int arenas) {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return false;
  return ::mallopt(M_ARENA_MAX, arenas) == 1;
}

}  // namespace core::malloc_arenas
