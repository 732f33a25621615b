// The grants of plugin commands to interface windows: the permission catalogue
// and grant sets as data (capabilities.cpp), resolved once into a command table,
// and the access check over that table.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/context.h"
#include "app_context/detail/plugins.h"
#include "core/result.h"

namespace app_context::detail {

// One grant of a command: the windows (by exact label) and webviews it covers,
// and the number of its command scope when it has one. Only local pages match.
struct GrantEntry {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint32_t> scope;
};

struct Authority {
  // Command key -> its grants, in the order the grant sets give them.
  std::map<std::string, std::vector<GrantEntry>, std::less<>> commands;
  // Command keys refused whatever the grants say.
  std::vector<std::string> denied;
  // Command scope number n is command_scopes[n - 1].
  std::vector<UrlScope> command_scopes;
  // Scopes a plugin applies to every granted call, by plugin name.
  std::map<std::string, UrlScope, std::less<>> global_scopes;
};

// Resolves the grant sets against the permission catalogue.
Authority resolve_grants();

// The grant for one plugin command call, or "Command <key> not allowed by ACL".
Result<Grant> check_access(const Authority& authority, std::string_view command_key,
                           const Caller& caller);

// Whether a granted call may reach `url` (the entry's command scope and the
// plugin's global scope), or "url not allowed on the configured scope: <url>".
Status check_url(const Authority& authority, const Grant& grant, std::string_view url);

}  // namespace app_context::detail
