// The credential rule of the path guard: whether a canonical path names, or
// lies inside, something that looks like keys or credentials (".ssh", ".aws",
// "id_rsa", "*.pem", the gcloud folder under ".config" ...). Names are compared
// in lower case, so any mix of cases matches; a backslash inside a name splits
// it like a separator.
//
// Threads: pure; any thread.
#pragma once
#include <filesystem>

namespace mcp_server::paths {

bool holds_credentials(const std::filesystem::path& canonical);

}  // namespace mcp_server::paths
