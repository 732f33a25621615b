// Bodies of the shell's IPC commands that need nothing but the build itself.
// Synchronous (main thread), never blocking, never failing.
#pragma once
#include <string>

#include "runtime/ipc_command.h"

namespace runtime::shell_commands {

// The size of the probe's body: a page checks with it that raw byte replies
// arrive whole.
inline constexpr std::size_t probe_bytes = 4096;

// probe_ipc_transport: probe_bytes zero bytes, answered as a raw byte body.
ipc_command::RawBytes probe_ipc_transport();

// get_app_version: the version the application was built with ("1.1.76").
std::string get_app_version();

// get_crash_reporting_config: there is no crash-reporting configuration; null.
void get_crash_reporting_config();

}  // namespace runtime::shell_commands
