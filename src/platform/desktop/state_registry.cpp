/*
 * Turns a compiler's internal type name into readable text, falling back to the raw name when
 * demangling fails, and freeing the demangler's malloc-allocated buffer.
 */
#include "platform/desktop/state_registry.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform::desktop {

std::string StateRegistry::readable_type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return type.name();
  std::string name(demangled);
  std::free(demangled);
  return name;
}

}  // namespace platform::desktop
