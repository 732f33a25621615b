// The credential rule of the path guard: whether a canonical path names, or
// lies inside, something that looks like keys or credentials (".ssh", ".aws",
// "id_rsa", "*.pem", the gcloud folder under ".config" ...), passwords and
// tokens in plain files (".pgpass", ".git-credentials", ".vault-token", cloud
// tools' credential files, ".Xauthority", a project's ".git/config"), shell and
// database histories, or a browser's profile. Names are compared in lower case,
// so any mix of cases matches; a backslash inside a name splits it like a
// separator.
//
// Threads: pure; any thread.
#pragma once
#include <filesystem>

namespace mcp_server::paths {

bool holds_credentials(const std::filesystem::path& canonical);

}  // namespace mcp_server::paths
