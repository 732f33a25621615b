// Whether the running program is a development build, the one gate of every
// development-only switch (the BACKEND_URL override, the development token
// store, the profile root, injected failures).
//
// A development build is one configured with BRISVALE_DEV_BUILD (the debug
// preset) whose executable runs from inside its build tree: some folder on the
// executable's path is named "build" and that folder's parent holds the
// project's "CMakeLists.txt". A release configuration answers false whatever the
// path, so an installed binary never honours a development switch.
//
// Any thread; reads the file system at every call (nothing is cached); never
// fails: an unreadable executable path answers false.
#pragma once
#include <filesystem>

namespace speaker::microphone::types {

// Whether development switches are compiled into this build at all.
bool dev_switches_compiled_in();

// The path rule alone, for an executable at `executable`: walking from the path
// itself up to the root, is there a folder named exactly "build" whose parent
// holds a regular file "CMakeLists.txt"?
bool is_in_build_tree(const std::filesystem::path& executable);

// dev_switches_compiled_in() and the path rule for the running executable
// (/proc/self/exe).
bool dev_build();

}  // namespace speaker::microphone::types
