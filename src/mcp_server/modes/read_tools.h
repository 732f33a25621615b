// The three mode read tools, which need the scope "modes:read": list_modes
// (the built-in modes, then the user's own), get_mode (one mode with its
// instructions, uploaded files and connected folders) and read_mode_file (the
// text of one stored file, at most 200,000 characters). Each success carries the
// untrusted-content note; nothing is changed.
//
// Threads: blocking tool bodies (the user database and the mode-file store);
// run them on a tool thread.
#pragma once
#include <cstddef>

#include "mcp_server/modes/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::modes {

// The most characters of a file's text read_mode_file answers.
inline constexpr std::size_t max_file_chars = 200'000;

tools::Answer list_modes(const tools::Request& request);
tools::Answer get_mode(const ModeIdArgs& args, const tools::Request& request);
tools::Answer read_mode_file(const FileIdArgs& args, const tools::Request& request);

}  // namespace mcp_server::modes
