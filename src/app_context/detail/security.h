// The content security policy of the interface pages, as data, and its rendering.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "app_context/context.h"

namespace app_context::detail {

// The configured policy, its serving exclusions and the asset-protocol settings.
SecurityConfig security_config();

// The policy as header text: "name sources" for each directive, joined by "; ".
std::string render(const Policy& policy);

// The policy of one served HTML document: unless "script-src" is a serving
// exclusion, the script digests are appended to it (creating it when absent);
// the excluded directives stay exactly as configured.
std::string document_policy(const SecurityConfig& security,
                            std::span<const std::string_view> script_digests);

}  // namespace app_context::detail
