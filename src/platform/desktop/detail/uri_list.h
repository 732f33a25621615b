// The local files named by a text/uri-list, the form in which file managers
// offer dragged files: one URI per line, CRLF line ends, "#" comment lines.
// Pure functions: any thread; what is not a local file is skipped, never an
// error.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::desktop::detail {

// The absolute local path of a "file:" URI: "file:///a/b", "file://localhost/a/b"
// or "file:/a/b" (scheme and host in either case), percent escapes decoded. None
// for another scheme, another host, a relative path, a query or fragment, a bad
// escape, or an escape that stands for "/" or NUL inside a name.
std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

// The local paths of a text/uri-list, in list order. Lines end with CRLF (a bare
// LF too); blank lines, comments and URIs that are not local files are skipped.
// Trailing NUL bytes (some sources count the terminator in the data) are ignored.
std::vector<std::filesystem::path> uri_list_paths(std::string_view uri_list);

}  // namespace platform::desktop::detail
