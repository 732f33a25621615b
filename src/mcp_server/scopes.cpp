/*
 * Filters requested scope names through the fixed table.
 */
#include "mcp_server/scopes.h"

#include <algorithm>

namespace mcp_server::scopes {

std::vector<std::string> reduce(std::span<const std::string> requested) {
  std::vector<std::string> kept;
  // Walking the table, not the request, sets order and uniqueness: {"modes:write", "x",
  // "live:read", "live:read"} gives {"live:read", "modes:write"}.
  for (const ScopeInfo& scope : table) {
    if (holds(requested, scope.name)) kept.emplace_back(scope.name);
  }
  return kept;
}

bool holds(std::span<const std::string> held, std::string_view scope) {
  return std::ranges::any_of(held, [scope](const std::string& s) { return s == scope; });
}

}  // namespace mcp_server::scopes
